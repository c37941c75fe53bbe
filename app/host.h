#pragma once
// The seam between the shell and whichever host runs it: the desktop window, the end-to-end test
// server or the line-based test host. A host hands every command to invoke_handler (app/dispatcher.h)
// together with a ReplyFn, and gives the shell a Host to send events and ask for exit.
//
// ReplyFn is called exactly once per command, from any thread (the calling thread for synchronous
// commands, a blocking-pool thread for asynchronous ones); hosts that must answer on one thread
// marshal it themselves. `ok` true: `text` is the JSON result. `ok` false: `text` is the error text
// itself (not JSON-quoted).
//
// Every host refuses a message longer than kMaxMessageBytes before reading it as JSON, answering
// message_too_large_text. The largest real message, a pasted bug report, is a few MB; the limit
// bounds what one message can cost (its parsed value takes at most about 27 bytes per byte of text,
// core/json/value.h).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/launcher.h"

namespace lumeto {

using ReplyFn = std::function<void(bool ok, std::string text)>;

inline constexpr size_t kMaxMessageBytes = size_t{64} << 20;

inline std::string message_too_large_text(size_t bytes) {
  return "Message too large: " + std::to_string(bytes) + " bytes (the limit is " + std::to_string(kMaxMessageBytes) +
         ")";
}

class Host {
 public:
  virtual ~Host() = default;
  // Sends event `name` with its JSON payload to the page. Any thread; events of one thread arrive
  // in the order they were sent.
  virtual void emit(std::string_view name, std::string payload_json) = 0;
  // Ends the program with `code` (after an installer was started). Any thread.
  virtual void request_exit(int code) = 0;
  // Hands a file, URI or program to the desktop (app/launcher.h), never waiting for it: the window
  // launches for real, the test hosts record the request. Errors are the system's texts. Any thread.
  virtual Status<std::string> launch(const LaunchRequest& request) = 0;
};

}  // namespace lumeto

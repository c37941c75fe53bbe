#pragma once
// The desktop window: GTK 3 with one WebKitGTK web view showing the embedded page from
// lumeto://app/. It carries the page's requests (page_bridge.h) to the dispatcher and back, sends
// events to the page, offers the native open dialog and reports file drops.
//
// Threads: create, run and destroy on the GTK main thread, after gtk_init. emit, request_exit and
// every ReplyFn it hands out may be called from any thread; they reach the page through the main
// loop, in order per calling thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/host.h"
#include "app/page_bridge.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace lumeto::window {

struct WindowOptions {
  std::string webview_data_dir;  // the page's local storage lives here, across restarts
  std::string webview_cache_dir;
  // The page opened first, a path with its query under the page's origin; empty: the start page.
  std::string start_page;
  // A self-test run (the test window opens the self-test page): the page may ask for this many
  // numbered events, and its console goes to standard output. 0 in normal runs.
  uint64_t selftest_burst = 0;
};

class WindowHost final : public Host {
 public:
  explicit WindowHost(const WindowOptions& options);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Where commands go; set once, before run.
  void set_invoke(InvokeFn invoke) { invoke_ = std::move(invoke); }

  void emit(std::string_view name, std::string payload_json) override;
  void request_exit(int code) override;
  Status<std::string> launch(const LaunchRequest& request) override { return desktop_launch(request); }

  // Shows the window and runs the main loop until the window closes or exit is requested.
  int run();

 private:
  struct Signals;
  friend struct Signals;
  static int drain_events(void* self);
  void on_page_message(const char* text, ReplyFn reply);
  void page_ready();

  WindowOptions options_;
  InvokeFn invoke_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool page_ready_ = false;  // main thread only
  int web_process_restarts_ = 0;

  std::mutex mu_;
  std::deque<std::pair<std::string, std::string>> events_;  // under mu_
  bool drain_scheduled_ = false;                            // under mu_
  size_t dropped_events_ = 0;                               // under mu_
  int exit_code_ = 0;
};

}  // namespace lumeto::window

#pragma once
// What the page asks of whichever host shows it. Every request is one JSON text
//   {"kind":"invoke","cmd":<name>,"args":{...}}  a command, answered by the dispatcher
//   {"kind":"dialog","options":{...}}             the native open dialog
//   {"kind":"ready"}                              the page can take events from now on
//   {"kind":"selftest-burst","count":n}           numbered test events (self-test hosts only)
// and gets exactly one answer through the ReplyFn of host.h: JSON text, or an error text.
// A request is read once, by the program's JSON reader with its depth limit, and handed on as
// values; one longer than kMaxMessageBytes (host.h) is refused unread.
// route_page_message runs on the host's thread; the services may answer later from any thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/host.h"
#include "core/json/value.h"

namespace lumeto {

// A command by name with its arguments (an object); answers through `reply`.
using InvokeFn = std::function<void(const std::string& cmd, json::Value args, ReplyFn reply)>;

struct PageServices {
  InvokeFn invoke;
  // The open dialog with the page's options (an object); answers null, a path or a list of paths.
  std::function<void(json::Value options, ReplyFn reply)> open_dialog;
  std::function<void(ReplyFn reply)> ready;
  // Empty when this host offers no self-test.
  std::function<void(uint64_t count, ReplyFn reply)> selftest_burst;
};

// The largest burst a self-test may ask for.
inline constexpr uint64_t kMaxSelftestBurst = 100000;

void route_page_message(std::string_view message, const PageServices& services, ReplyFn reply);

// The burst's events, in order: name "selftest-burst", payload {"seq":i,"total":count}.
inline constexpr std::string_view kSelftestBurstEvent = "selftest-burst";
void emit_selftest_burst(Host& host, uint64_t count);

// Drag-and-drop on the web view reaches the page as the event "host-drag" with
// {"type":"enter"|"over"|"leave"|"drop","paths":[...],"position":{"x":..,"y":..}}.
inline constexpr std::string_view kDragEvent = "host-drag";
std::string drag_payload(std::string_view type, const std::vector<std::string>& paths, double x, double y);

}  // namespace lumeto

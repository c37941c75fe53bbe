/*
 * Reads one request, chooses the service by its "kind" and passes the reply on to it, or answers
 * with an error itself. Each path either moves `reply` into one service or calls it and returns,
 * which keeps the answers to one. The parsed message lives only as long as the call, so arguments
 * and options are moved out of it. Two further functions build the numbered test events and the
 * drag payload.
 */
#include "app/page_bridge.h"

#include "core/base/utf8.h"
#include "core/json/value.h"

namespace lumeto {

namespace {
constexpr std::string_view kMalformed = "Malformed request from the page";

// An absent or null member: the empty object.
json::Value object_or_empty(json::Value* v) { return v && !v->is_null() ? std::move(*v) : json::Value::object(); }
}  // namespace

void route_page_message(std::string_view message, const PageServices& services, ReplyFn reply) {
  if (message.size() > kMaxMessageBytes) {
    reply(false, message_too_large_text(message.size()));
    return;
  }
  // The reader's depth limit is what keeps a deeply nested request from taking the stack.
  auto parsed = json::parse_message(message);
  // A failed parse, a value that is no object and an absent kind all end as a null pointer, so one
  // check answers them.
  json::Value* kind = parsed && parsed->is_object() ? parsed->find("kind") : nullptr;
  if (!kind || !kind->is_string()) {
    reply(false, std::string(kMalformed));
    return;
  }
  json::Value& msg = *parsed;
  const std::string& k = kind->as_string();
  if (k == "invoke") {
    const json::Value* cmd = msg.find("cmd");
    if (!cmd || !cmd->is_string()) {
      reply(false, std::string(kMalformed));
      return;
    }
    // The name is passed by reference and lasts only for this call; a service that works later has
    // to copy it.
    services.invoke(cmd->as_string(), object_or_empty(msg.find("args")), std::move(reply));
  } else if (k == "dialog") {
    json::Value* options = msg.find("options");
    if (options && !options->is_object() && !options->is_null()) {
      reply(false, std::string(kMalformed));
      return;
    }
    services.open_dialog(object_or_empty(options), std::move(reply));
  } else if (k == "ready") {
    services.ready(std::move(reply));
  } else if (k == "selftest-burst" && services.selftest_burst) {
    // A count of -1 or 1.5 is not of type uint and is refused before as_uint; 100000 itself
    // passes.
    const json::Value* count = msg.find("count");
    if (!count || count->type() != json::Value::Type::uint || count->as_uint() > kMaxSelftestBurst) {
      reply(false, std::string(kMalformed));
      return;
    }
    services.selftest_burst(count->as_uint(), std::move(reply));
  } else {
    // Also reached by a self-test request when the host offers none.
    reply(false, "Unknown request from the page: " + quoted_value_excerpt(k));
  }
}

void emit_selftest_burst(Host& host, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    host.emit(kSelftestBurstEvent, "{\"seq\":" + std::to_string(i) + ",\"total\":" + std::to_string(count) + "}");
  }
}

std::string drag_payload(std::string_view type, const std::vector<std::string>& paths, double x, double y) {
  json::Writer w;
  w.begin_object();
  w.key("type");
  w.string(type);
  w.key("paths");
  w.begin_array();
  for (const std::string& p : paths) w.string(p);
  w.end_array();
  w.key("position");
  w.begin_object();
  w.key("x");
  w.f64(x);
  w.key("y");
  w.f64(y);
  w.end_object();
  w.end_object();
  return w.take();
}

}  // namespace lumeto

#include "app/page_bridge.h"

#include <nlohmann/json.hpp>

namespace lumeto {

namespace {
using Json = nlohmann::ordered_json;

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }
}  // namespace

void route_page_message(std::string_view message, const PageServices& services, ReplyFn reply) {
  Json msg = Json::parse(message, nullptr, false);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("kind") || !msg["kind"].is_string()) {
    reply(false, "Malformed request from the page");
    return;
  }
  const std::string kind = msg["kind"].get<std::string>();
  if (kind == "invoke") {
    auto cmd = msg.find("cmd");
    if (cmd == msg.end() || !cmd->is_string()) {
      reply(false, "Malformed request from the page");
      return;
    }
    auto args = msg.find("args");
    std::string args_json = args == msg.end() || args->is_null() ? "{}" : dump(*args);
    services.invoke(cmd->get<std::string>(), std::move(args_json), std::move(reply));
  } else if (kind == "dialog") {
    auto options = msg.find("options");
    if (options != msg.end() && !options->is_object() && !options->is_null()) {
      reply(false, "Malformed request from the page");
      return;
    }
    services.open_dialog(options == msg.end() || options->is_null() ? "{}" : dump(*options), std::move(reply));
  } else if (kind == "ready") {
    services.ready(std::move(reply));
  } else if (kind == "selftest-burst" && services.selftest_burst) {
    auto count = msg.find("count");
    if (count == msg.end() || !count->is_number_unsigned() || count->get<uint64_t>() > kMaxSelftestBurst) {
      reply(false, "Malformed request from the page");
      return;
    }
    services.selftest_burst(count->get<uint64_t>(), std::move(reply));
  } else {
    reply(false, "Unknown request from the page: " + kind);
  }
}

void emit_selftest_burst(Host& host, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    host.emit(kSelftestBurstEvent, "{\"seq\":" + std::to_string(i) + ",\"total\":" + std::to_string(count) + "}");
  }
}

std::string drag_payload(std::string_view type, const std::vector<std::string>& paths, double x, double y) {
  Json j;
  j["type"] = type;
  j["paths"] = paths;
  j["position"] = {{"x", x}, {"y", y}};
  return dump(j);
}

}  // namespace lumeto

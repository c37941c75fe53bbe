// lumeto-ipc: a test-only host that drives the real shell over standard input and output, one JSON
// line per message. Folders come from XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME.
//
//   in:  {"id": N, "cmd": "name", "args": {...}}
//   out: {"id": N, "ok": true, "value": <json>} | {"id": N, "ok": false, "error": "text"}
//        {"event": "name", "payload": <json>}
//        {"launch": {"kind", "target", "folder", "args"}}   what would have been handed to the desktop
//
// Lines are written whole under one lock, from whichever thread answers. At the end of the input it
// waits until every owed answer and job event has been written, then exits 0. A line that cannot be
// read as a request is answered with ok false (id null when none could be read).
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "app/dispatcher.h"
#include "app/startup.h"

namespace {

using namespace lumeto;

class LineHost final : public Host {
 public:
  void write_line(const std::string& line) {
    std::lock_guard lock(mu_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  void answer(const json::Value& id, bool ok, const std::string& text) {
    json::Writer w;
    w.begin_object();
    w.key("id");
    w.value(id);
    w.key("ok");
    w.boolean(ok);
    if (ok) {
      w.key("value");
      w.raw(text);
    } else {
      w.key("error");
      w.string(text);
    }
    w.end_object();
    write_line(w.take());
  }

  void emit(std::string_view name, std::string payload_json) override {
    json::Writer w;
    w.begin_object();
    w.key("event");
    w.string(name);
    w.key("payload");
    w.raw(payload_json);
    w.end_object();
    write_line(w.take());
  }

  // Nothing is launched: the request is written as a line {"launch": LaunchRequest}.
  Status<std::string> launch(const LaunchRequest& request) override {
    write_line("{\"launch\":" + json::to_json(request) + "}");
    return Ok{};
  }

  void request_exit(int code) override {
    std::lock_guard lock(mu_);
    std::fflush(stdout);
    std::_Exit(code);
  }

 private:
  std::mutex mu_;
};

}  // namespace

int main() {
  LineHost host;
  {
    App app(&host);
    if (auto ok = setup_app(app); !ok) {
      std::fprintf(stderr, "setup failed: %s\n", ok.error().c_str());
      return 101;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      auto parsed = json::parse_message(line);
      if (!parsed || !parsed->is_object()) {
        host.answer(json::Value::null(), false, parsed ? "a request must be a JSON object" : parsed.error());
        continue;
      }
      const json::Value* id = parsed->find("id");
      const json::Value idv = id ? *id : json::Value::null();
      const json::Value* cmd = parsed->find("cmd");
      if (!cmd || !cmd->is_string()) {
        host.answer(idv, false, "a request needs a \"cmd\" string");
        continue;
      }
      const json::Value* args = parsed->find("args");
      Request req{cmd->as_string(), args ? *args : json::Value::object()};
      const std::string name = req.cmd;
      const bool known = invoke_handler(app, std::move(req), [&host, idv](bool ok, std::string text) {
        host.answer(idv, ok, text);
      });
      if (!known) host.answer(idv, false, command_not_found_text(name));
    }
    app.activity.wait_idle();
  }
  return 0;
}

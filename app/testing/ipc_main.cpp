// lumeto-ipc: a test-only host that drives the real shell over standard input and output, one JSON
// line per message. Folders come from XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME.
//
//   in:  {"id": N, "cmd": "name", "args": {...}}
//   out: {"id": N, "ok": true, "value": <json>} | {"id": N, "ok": false, "error": "text"}
//        {"event": "name", "payload": <json>}
//        {"launch": {"kind", "target", "folder", "args"}}   what would have been handed to the desktop
//   in:  {"idle": true}   waits until every owed answer and job event has been written, then reads on
//
// Lines are written whole under one lock, from whichever thread answers. At the end of the input it
// waits until every owed answer and job event has been written, then exits 0. A line that cannot be
// read as a request is answered with ok false (id null when none could be read); so is a line
// longer than kMaxMessageBytes, which is skipped unread.
// The update feed may be the test's own (app/testing/test_feed.h).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "app/dispatcher.h"
#include "app/startup.h"
#include "app/testing/test_feed.h"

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

// Lines of standard input, each at most kMaxMessageBytes long: the rest of a longer line is
// skipped without being kept, and only counted.
class LineReader {
 public:
  enum class Got { line, too_long, end };

  // `line` is the line without its break; for too_long, `length` is the whole line's length.
  Got next(std::string& line, size_t& length) {
    line.clear();
    length = 0;
    bool any = false;
    for (;;) {
      if (pos_ == filled_ && !fill()) {
        if (!any) return Got::end;
        break;
      }
      any = true;
      const char* start = buf_ + pos_;
      const void* nl = std::memchr(start, '\n', filled_ - pos_);
      const size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : filled_ - pos_;
      length += n;
      if (length <= kMaxMessageBytes) line.append(start, n);
      pos_ += n;
      if (nl) {
        ++pos_;
        break;
      }
    }
    if (length > kMaxMessageBytes) {
      line.clear();
      line.shrink_to_fit();
      return Got::too_long;
    }
    return Got::line;
  }

 private:
  bool fill() {
    for (;;) {
      const ssize_t n = ::read(0, buf_, sizeof buf_);
      if (n > 0) {
        pos_ = 0;
        filled_ = static_cast<size_t>(n);
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
  }

  char buf_[1 << 16];
  size_t pos_ = 0;
  size_t filled_ = 0;
};

}  // namespace

int main() {
  LineHost host;
  {
    App app(&host);
    if (auto ok = testing::setup_test_app(app); !ok) {
      std::fprintf(stderr, "setup failed: %s\n", ok.error().c_str());
      return 101;
    }
    LineReader input;
    std::string line;
    size_t length = 0;
    for (LineReader::Got got; (got = input.next(line, length)) != LineReader::Got::end;) {
      if (got == LineReader::Got::too_long) {
        host.answer(json::Value::null(), false, message_too_large_text(length));
        continue;
      }
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      auto parsed = json::parse_message(line);
      if (!parsed || !parsed->is_object()) {
        host.answer(json::Value::null(), false, parsed ? "a request must be a JSON object" : parsed.error());
        continue;
      }
      if (const json::Value* idle = parsed->find("idle"); idle && idle->is_bool() && idle->as_bool()) {
        app.activity.wait_idle();
        continue;
      }
      const json::Value* id = parsed->find("id");
      const json::Value idv = id ? *id : json::Value::null();
      const json::Value* cmd = parsed->find("cmd");
      if (!cmd || !cmd->is_string()) {
        host.answer(idv, false, "a request needs a \"cmd\" string");
        continue;
      }
      json::Value* args = parsed->find("args");
      Request req{cmd->as_string(), args ? std::move(*args) : json::Value::object()};
      const std::string name = req.cmd;
      const bool known = invoke_handler(app, std::move(req),
                                        [&host, idv](bool ok, std::string text) { host.answer(idv, ok, text); });
      if (!known) host.answer(idv, false, command_not_found_text(name));
    }
    app.activity.wait_idle();
  }
  return 0;
}

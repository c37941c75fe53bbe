// Test-only host for browser tests: serves the embedded page and the real command dispatcher over
// HTTP/1.1 on 127.0.0.1, never installed. The first line on standard output is the page's URL with
// a fresh random token; every request must carry that token (header X-Lumeto-Token, query
// "token" or the cookie set by the first page load), a Host of exactly 127.0.0.1:<port> and, when
// it has one, an Origin of http://127.0.0.1:<port>; anything else is refused.
//
//   GET  /<file>        a file of the page: "/" the start page, "/selftest.html" the self-test
//   POST /ipc           a page request (app/page_bridge.h): 200 with the JSON answer, 422 with
//                       the error text
//   GET  /events        events as server-sent events, data {"name":..,"payload":..}
//   POST /test/dialog   the next open-dialog answer (JSON: null, a path or a list); without one
//                       queued the dialog answers null
//   GET  /test/dialogs  the options of every dialog the page opened, as a JSON array
//   POST /test/drop     {"type","paths","x","y"}: a drag on the page, as the window reports it
//   GET  /test/launches every request handed to the desktop (app/launcher.h), as a JSON array
//   POST /test/burst    {"count":n}: n numbered events from another thread
//
// One thread per connection; requests are bounded (16 KiB of headers, 8 MiB of body, 10 s idle
// either way).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/host.h"
#include "app/page_bridge.h"
#include "app/startup.h"
#include "app/window/shell_link.h"
#include "app/window/web_assets.h"

namespace {

using namespace lumeto;
using Json = nlohmann::json;

constexpr size_t kMaxHeader = 16 * 1024;
constexpr size_t kMaxBody = 8 * 1024 * 1024;
constexpr int kMaxConnections = 128;

std::string random_token() {
  unsigned char raw[16];
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || read(fd, raw, sizeof raw) != static_cast<ssize_t>(sizeof raw)) {
    std::perror("lumeto-e2e-host: /dev/urandom");
    std::exit(1);
  }
  close(fd);
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (unsigned char c : raw) {
    t += hex[c >> 4];
    t += hex[c & 15];
  }
  return t;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

struct Request {
  std::string method, path, query;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string query_value(const std::string& query, std::string_view key) {
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t end = query.find('&', pos);
    if (end == std::string::npos) end = query.size();
    std::string_view part(query.data() + pos, end - pos);
    if (part.size() > key.size() && part.substr(0, key.size()) == key && part[key.size()] == '=') {
      return std::string(part.substr(key.size() + 1));
    }
    pos = end + 1;
  }
  return "";
}

std::string cookie_value(const std::string& cookies, std::string_view key) {
  size_t pos = 0;
  while (pos < cookies.size()) {
    size_t end = cookies.find(';', pos);
    if (end == std::string::npos) end = cookies.size();
    std::string_view part(cookies.data() + pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > key.size() && part.substr(0, key.size()) == key && part[key.size()] == '=') {
      return std::string(part.substr(key.size() + 1));
    }
    pos = end + 1;
  }
  return "";
}

// Reads one request; nullopt with `status` set when it is malformed or too large.
std::optional<Request> read_request(int fd, int& status) {
  std::string buf;
  char chunk[4096];
  size_t header_end;
  while ((header_end = buf.find("\r\n\r\n")) == std::string::npos) {
    if (buf.size() > kMaxHeader) {
      status = 431;
      return std::nullopt;
    }
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      status = 0;
      return std::nullopt;
    }
    buf.append(chunk, static_cast<size_t>(n));
  }
  if (header_end > kMaxHeader) {
    status = 431;
    return std::nullopt;
  }
  status = 400;
  Request req;
  std::string_view head(buf.data(), header_end);
  size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  size_t s1 = line.find(' ');
  size_t s2 = line.rfind(' ');
  if (s1 == std::string_view::npos || s2 == s1) return std::nullopt;
  req.method = std::string(line.substr(0, s1));
  std::string target(line.substr(s1 + 1, s2 - s1 - 1));
  std::string_view version = line.substr(s2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  if (target.empty() || target[0] != '/') return std::nullopt;
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  size_t q = target.find('?');
  req.path = target.substr(0, q);
  if (q != std::string::npos) req.query = target.substr(q + 1);
  size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string_view::npos) e = head.size();
    std::string_view h = head.substr(pos, e - pos);
    size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string name = lower(std::string(h.substr(0, colon)));
    std::string_view value = h.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (req.headers.contains(name) && (name == "host" || name == "content-length" || name == "origin")) {
      return std::nullopt;  // a repeated Host or length is a smuggling attempt, not a request
    }
    req.headers[name] = std::string(value);
    pos = e + 2;
  }
  if (req.headers.contains("transfer-encoding")) {
    status = 501;
    return std::nullopt;
  }
  size_t length = 0;
  if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
    const std::string& v = it->second;
    if (v.empty() || v.size() > 10 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    length = std::stoull(v);
    if (length > kMaxBody) {
      status = 413;
      return std::nullopt;
    }
  }
  req.body = buf.substr(header_end + 4);
  while (req.body.size() < length) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      status = 0;
      return std::nullopt;
    }
    req.body.append(chunk, static_cast<size_t>(n));
  }
  if (req.body.size() > length) return std::nullopt;  // no pipelining: one request per connection
  return req;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

void respond(int fd, int status, std::string_view type, std::string_view body, std::string_view extra = "") {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\nContent-Type: " +
                     std::string(type) + "\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n" +
                     std::string(extra) + "\r\n";
  if (send_all(fd, head)) send_all(fd, body);
}

class E2eHost final : public Host {
 public:
  E2eHost(int port, std::string token) : port_(port), token_(std::move(token)) {}

  void set_invoke(InvokeFn invoke) { invoke_ = std::move(invoke); }

  void emit(std::string_view name, std::string payload_json) override {
    std::string data = "{\"name\":" + Json(std::string(name)).dump() + ",\"payload\":" + payload_json + "}";
    std::string frame;
    size_t pos = 0;
    while (pos <= data.size()) {  // a line break inside the payload starts another data line
      size_t e = data.find('\n', pos);
      if (e == std::string::npos) e = data.size();
      frame += "data: " + data.substr(pos, e - pos) + "\n";
      pos = e + 1;
    }
    frame += "\n";
    std::lock_guard lock(mu_);
    for (auto& s : streams_) {
      s->frames.push_back(frame);
      s->cv.notify_one();
    }
  }

  // Nothing is launched: the test reads the requests from GET /test/launches.
  Status<std::string> launch(const LaunchRequest& request) override {
    std::lock_guard lock(mu_);
    launches_.push_back(request);
    return Ok{};
  }

  void request_exit(int code) override {
    std::fflush(stdout);
    std::_Exit(code);
  }

  void serve(int fd) {
    int status = 0;
    std::optional<Request> req = read_request(fd, status);
    if (!req) {
      if (status) {
        respond(fd, status, "text/plain; charset=utf-8", reason(status));
        // Closing with unread input would reset the connection before the client reads the answer.
        shutdown(fd, SHUT_WR);
        char sink[4096];
        for (size_t drained = 0; drained < kMaxHeader * 4;) {
          ssize_t n = recv(fd, sink, sizeof sink, 0);
          if (n <= 0) break;
          drained += static_cast<size_t>(n);
        }
      }
      return;
    }
    std::string self = "127.0.0.1:" + std::to_string(port_);
    auto header = [&](const char* name) {
      auto it = req->headers.find(name);
      return it == req->headers.end() ? std::optional<std::string>() : it->second;
    };
    auto host = header("host");
    auto origin = header("origin");
    if (!host || *host != self || (origin && *origin != "http://" + self)) {
      respond(fd, 403, "text/plain; charset=utf-8", "Foreign host or origin");
      return;
    }
    std::string given = header("x-lumeto-token").value_or("");
    if (given.empty()) given = query_value(req->query, "token");
    if (given.empty()) given = cookie_value(header("cookie").value_or(""), "lumeto_token");
    if (!same_secret(given, token_)) {
      respond(fd, 403, "text/plain; charset=utf-8", "Missing or wrong token");
      return;
    }
    route(fd, *req);
  }

 private:
  struct Stream {
    std::deque<std::string> frames;
    std::condition_variable cv;
  };

  void route(int fd, Request& req) {
    const std::string& p = req.path;
    if (req.method == "GET" && p == "/events") {
      stream_events(fd);
    } else if (req.method == "POST" && p == "/ipc") {
      page_request(fd, req.body);
    } else if (req.method == "POST" && p == "/test/dialog") {
      Json answer = Json::parse(req.body, nullptr, false);
      if (answer.is_discarded()) return respond(fd, 400, "text/plain; charset=utf-8", "Not JSON");
      std::lock_guard lock(mu_);
      dialog_answers_.push_back(answer.dump());
      respond(fd, 200, "application/json", "null");
    } else if (req.method == "GET" && p == "/test/dialogs") {
      std::lock_guard lock(mu_);
      respond(fd, 200, "application/json", dialog_requests_.dump());
    } else if (req.method == "POST" && p == "/test/drop") {
      Json d = Json::parse(req.body, nullptr, false);
      if (d.is_discarded() || !d.is_object() || !d.value("type", Json()).is_string() ||
          !d.value("paths", Json::array()).is_array()) {
        return respond(fd, 400, "text/plain; charset=utf-8", "Expected {type, paths, x, y}");
      }
      std::vector<std::string> paths;
      for (const auto& v : d.value("paths", Json::array())) {
        if (v.is_string()) paths.push_back(v.get<std::string>());
      }
      emit(kDragEvent, drag_payload(d["type"].get<std::string>(), paths, d.value("x", 0.0), d.value("y", 0.0)));
      respond(fd, 200, "application/json", "null");
    } else if (req.method == "POST" && p == "/test/burst") {
      Json d = Json::parse(req.body, nullptr, false);
      if (d.is_discarded() || !d.is_object() || !d.value("count", Json()).is_number_unsigned() ||
          d["count"].get<uint64_t>() > kMaxSelftestBurst) {
        return respond(fd, 400, "text/plain; charset=utf-8", "Expected {count}");
      }
      uint64_t count = d["count"].get<uint64_t>();
      std::thread([this, count] { emit_selftest_burst(*this, count); }).detach();
      respond(fd, 200, "application/json", "null");
    } else if (req.method == "GET") {
      serve_asset(fd, p);  // any file of the page, or 404
    } else {
      respond(fd, 404, "text/plain; charset=utf-8", "Not found");
    }
  }

  void serve_asset(int fd, const std::string& path) {
    const web::WebAsset* asset = web::find_web_asset(path);
    std::optional<std::string> body = asset ? web::decompress_asset(*asset) : std::nullopt;
    if (!body) return respond(fd, 404, "text/plain; charset=utf-8", "Not found");
    std::string extra = "Content-Security-Policy: " + web::content_security_policy("http://127.0.0.1:" + std::to_string(port_)) +
                        "\r\nSet-Cookie: lumeto_token=" + token_ + "; Path=/; HttpOnly; SameSite=Strict\r\n";
    respond(fd, 200, asset->mime, *body, extra);
  }

  // One page request's answer, taken once; an answer that never comes still ends the request.
  class PendingAnswer {
   public:
    ~PendingAnswer() { set(false, "The command gave no answer"); }
    void set(bool ok, std::string text) {
      std::call_once(once_, [&] { promise_.set_value({ok, std::move(text)}); });
    }
    std::future<std::pair<bool, std::string>> future() { return promise_.get_future(); }

   private:
    std::once_flag once_;
    std::promise<std::pair<bool, std::string>> promise_;
  };

  void page_request(int fd, const std::string& body) {
    auto pending = std::make_shared<PendingAnswer>();
    auto result = pending->future();
    ReplyFn reply = [pending](bool ok, std::string text) { pending->set(ok, std::move(text)); };
    pending = nullptr;
    PageServices services;
    services.invoke = invoke_;
    services.open_dialog = [this](std::string options, ReplyFn r) {
      std::string next = "null";
      {
        std::lock_guard lock(mu_);
        Json o = Json::parse(options, nullptr, false);
        dialog_requests_.push_back(o.is_discarded() ? Json() : o);
        if (!dialog_answers_.empty()) {
          next = dialog_answers_.front();
          dialog_answers_.pop_front();
        }
      }
      r(true, next);
    };
    services.ready = [](ReplyFn r) { r(true, "null"); };
    services.selftest_burst = [this](uint64_t count, ReplyFn r) {
      std::thread([this, count] { emit_selftest_burst(*this, count); }).detach();
      r(true, "null");
    };
    route_page_message(body, services, reply);
    reply = nullptr;
    auto [ok, text] = result.get();
    respond(fd, ok ? 200 : 422, ok ? "application/json" : "text/plain; charset=utf-8", text);
  }

  void stream_events(int fd) {
    auto stream = std::make_shared<Stream>();
    {
      std::lock_guard lock(mu_);
      streams_.insert(stream);
    }
    bool alive = send_all(fd,
                          "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                          "Connection: close\r\n\r\n: connected\n\n");
    while (alive) {
      std::deque<std::string> frames;
      {
        std::unique_lock lock(mu_);
        stream->cv.wait_for(lock, std::chrono::seconds(15), [&] { return !stream->frames.empty(); });
        frames.swap(stream->frames);
      }
      std::string out;
      for (auto& f : frames) out += f;
      if (out.empty()) out = ": keep-alive\n\n";  // also finds out when the page went away
      alive = send_all(fd, out);
    }
    std::lock_guard lock(mu_);
    streams_.erase(stream);
  }

  int port_;
  std::string token_;
  InvokeFn invoke_;
  std::mutex mu_;
  std::set<std::shared_ptr<Stream>> streams_;
  std::deque<std::string> dialog_answers_;
  Json dialog_requests_ = Json::array();
  std::vector<LaunchRequest> launches_;
};

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;  // the system picks a free port
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("lumeto-e2e-host: listen");
    return 1;
  }
  int port = ntohs(addr.sin_port);
  std::string token = random_token();
  E2eHost host(port, token);
  App app(&host);
  if (auto ok = setup_app(app); !ok) {
    std::fprintf(stderr, "lumeto-e2e-host: setup failed: %s\n", ok.error().c_str());
    return 101;
  }
  host.set_invoke(shell_invoke(app));
  std::printf("http://127.0.0.1:%d/?token=%s\n", port, token.c_str());
  std::fflush(stdout);

  std::atomic<int> connections{0};
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (connections.load() >= kMaxConnections) {
      respond(fd, 503, "text/plain; charset=utf-8", "Busy");
      close(fd);
      continue;
    }
    // A silent client must not hold its thread for ever, nor one that stops reading its event
    // stream make the events held for it pile up without end.
    timeval idle{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
    ++connections;
    std::thread([&host, &connections, fd] {
      host.serve(fd);
      close(fd);
      --connections;
    }).detach();
  }
}

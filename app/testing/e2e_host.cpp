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
// The update feed may be the test's own (app/testing/test_feed.h).
//
// One thread per connection, at most 128 at once (more are answered 503). Requests are bounded:
// 16 KiB of headers that must all arrive within 5 s of the connection (408 after that), a body
// of at most kMaxMessageBytes (413), 10 s idle either way while the body and the answer travel.
// A refused request's connection is closed by that same deadline at the latest, the 408 at once.
// A token given in the query is checked as soon as the request line is in, before any header.
// A connection's slot is freed as soon as its client goes, also while it waits for a command's
// answer or for events.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/host.h"
#include "app/page_bridge.h"
#include "app/startup.h"
#include "app/testing/test_feed.h"
#include "app/window/shell_link.h"
#include "app/window/web_assets.h"
#include "core/json/value.h"

namespace {

using namespace lumeto;
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxHeader = 16 * 1024;
constexpr size_t kMaxBody = kMaxMessageBytes;
constexpr int kMaxConnections = 128;
// The whole request head, from the connection on: a client that trickles its headers cannot hold
// a slot for longer than this.
constexpr auto kHeadDeadline = std::chrono::seconds(5);
constexpr auto kKeepAlive = std::chrono::seconds(15);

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

// Waits until `fd` has input, for at most the time left before `deadline`; false when none came.
bool wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// Why a request is not served: the status and the answer's text (status 0: no answer, the client
// went away).
struct Refusal {
  int status = 0;
  std::string text;
};

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

Refusal refuse(int status) { return {status, reason(status)}; }

// Empty to let a request go on. Called with the request line alone (no headers yet), and again
// with the whole head.
using Check = std::function<std::optional<Refusal>(const Request&, bool whole_head)>;

bool parse_request_line(std::string_view line, Request& req) {
  size_t s1 = line.find(' ');
  size_t s2 = line.rfind(' ');
  if (s1 == std::string_view::npos || s2 == s1) return false;
  req.method = std::string(line.substr(0, s1));
  std::string target(line.substr(s1 + 1, s2 - s1 - 1));
  std::string_view version = line.substr(s2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  if (target.empty() || target[0] != '/') return false;
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  size_t q = target.find('?');
  req.path = target.substr(0, q);
  if (q != std::string::npos) req.query = target.substr(q + 1);
  return true;
}

// Reads one request whose head must be in by `deadline`; nullopt with `refused` set when it is
// malformed, too large, too slow or refused by `check`.
std::optional<Request> read_request(int fd, Clock::time_point deadline, const Check& check, Refusal& refused) {
  std::string buf;
  char chunk[4096];
  Request req;
  auto refuse_with = [&](int status) {
    refused = refuse(status);
    return std::nullopt;
  };
  auto admitted = [&](bool whole_head) {
    std::optional<Refusal> r = check(req, whole_head);
    if (r) refused = std::move(*r);
    return !r;
  };
  // The request line first: a wrong token in it is refused before any header is waited for.
  size_t line_end;
  while ((line_end = buf.find("\r\n")) == std::string::npos) {
    if (buf.size() > kMaxHeader) return refuse_with(431);
    if (!wait_readable(fd, deadline)) return refuse_with(408);
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return refuse_with(0);
    buf.append(chunk, static_cast<size_t>(n));
  }
  if (!parse_request_line(std::string_view(buf).substr(0, line_end), req)) return refuse_with(400);
  if (!admitted(false)) return std::nullopt;
  size_t header_end;
  while ((header_end = buf.find("\r\n\r\n", line_end)) == std::string::npos) {
    if (buf.size() > kMaxHeader) return refuse_with(431);
    if (!wait_readable(fd, deadline)) return refuse_with(408);
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return refuse_with(0);
    buf.append(chunk, static_cast<size_t>(n));
  }
  if (header_end > kMaxHeader) return refuse_with(431);
  std::string_view head(buf.data(), header_end);
  size_t pos = line_end + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string_view::npos) e = head.size();
    std::string_view h = head.substr(pos, e - pos);
    size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return refuse_with(400);
    std::string name = lower(std::string(h.substr(0, colon)));
    std::string_view value = h.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (req.headers.contains(name) && (name == "host" || name == "content-length" || name == "origin")) {
      return refuse_with(400);  // a repeated Host or length is a smuggling attempt, not a request
    }
    req.headers[name] = std::string(value);
    pos = e + 2;
  }
  if (req.headers.contains("transfer-encoding")) return refuse_with(501);
  size_t length = 0;
  if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
    const std::string& v = it->second;
    if (v.empty() || v.size() > 10 || v.find_first_not_of("0123456789") != std::string::npos) return refuse_with(400);
    length = std::stoull(v);
    if (length > kMaxBody) return refuse_with(413);
  }
  if (!admitted(true)) return std::nullopt;
  req.body = buf.substr(header_end + 4);
  if (req.body.size() > length) return refuse_with(400);  // no pipelining: one request per connection
  req.body.reserve(length);
  while (req.body.size() < length) {
    ssize_t n = recv(fd, chunk, std::min(sizeof chunk, length - req.body.size()), 0);
    if (n <= 0) return refuse_with(0);
    req.body.append(chunk, static_cast<size_t>(n));
  }
  return req;
}

// An eventfd that another thread sets to wake a connection's thread.
class Wakeup {
 public:
  Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Wakeup() {
    if (fd_ >= 0) ::close(fd_);
  }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  bool ok() const { return fd_ >= 0; }
  void set() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
  }
  void clear() {
    uint64_t n;
    [[maybe_unused]] ssize_t got = ::read(fd_, &n, sizeof n);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

enum class Waited { woken, gone, idle };

// Waits for `wake`, for the client to hang up (or break the protocol by sending more), or for
// `idle` to pass (negative: no limit).
Waited wait_for(int fd, const Wakeup& wake, std::chrono::milliseconds idle) {
  for (;;) {
    pollfd p[2] = {{fd, POLLRDHUP | POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    const int n = ::poll(p, 2, static_cast<int>(idle.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || p[0].revents != 0) return Waited::gone;
    if (n == 0) return Waited::idle;
    return Waited::woken;
  }
}

void respond(int fd, int status, std::string_view type, std::string_view body, std::string_view extra = "") {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                     "\r\nContent-Type: " + std::string(type) + "\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n" +
                     std::string(extra) + "\r\n";
  if (send_all(fd, head)) send_all(fd, body);
}

class E2eHost final : public Host {
 public:
  E2eHost(int port, std::string token) : port_(port), token_(std::move(token)) {}

  void set_invoke(InvokeFn invoke) { invoke_ = std::move(invoke); }

  void emit(std::string_view name, std::string payload_json) override {
    json::Writer w;
    w.begin_object();
    w.key("name");
    w.string(name);
    w.key("payload");
    w.raw(payload_json);
    w.end_object();
    const std::string data = w.take();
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
      s->wake.set();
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
    const Clock::time_point deadline = Clock::now() + kHeadDeadline;
    Refusal refused;
    std::optional<Request> req = read_request(
        fd, deadline, [this](const Request& r, bool whole_head) { return admit(r, whole_head); }, refused);
    if (!req) {
      if (refused.status) {
        respond(fd, refused.status, "text/plain; charset=utf-8", refused.text);
        // Closing with unread input would reset the connection before the client reads the answer,
        // so what the client sends is read and dropped, but only until the head's deadline: a
        // refused client holds its slot no longer than one that is served (after a 408, not at all
        // beyond what has already arrived).
        shutdown(fd, SHUT_WR);
        char sink[4096];
        for (size_t drained = 0; drained < kMaxHeader * 4;) {
          const bool more = wait_readable(fd, deadline);
          const ssize_t n = recv(fd, sink, sizeof sink, more ? 0 : MSG_DONTWAIT);
          if (n <= 0) break;
          drained += static_cast<size_t>(n);
        }
      }
      return;
    }
    route(fd, *req);
  }

 private:
  struct Stream {
    std::deque<std::string> frames;
    Wakeup wake;  // set when frames were added
  };

  // A token in the query is checked with the request line alone; with the whole head, the Host
  // and Origin must be ours and the token (header, query or cookie, in that order) the right one.
  std::optional<Refusal> admit(const Request& req, bool whole_head) const {
    static const std::string kWrongToken = "Missing or wrong token";
    if (!whole_head) {
      const std::string in_query = query_value(req.query, "token");
      if (!in_query.empty() && !same_secret(in_query, token_)) return Refusal{403, kWrongToken};
      return std::nullopt;
    }
    const std::string self = "127.0.0.1:" + std::to_string(port_);
    auto header = [&](const char* name) {
      auto it = req.headers.find(name);
      return it == req.headers.end() ? std::optional<std::string>() : it->second;
    };
    auto host = header("host");
    auto origin = header("origin");
    if (!host || *host != self || (origin && *origin != "http://" + self)) {
      return Refusal{403, "Foreign host or origin"};
    }
    std::string given = header("x-lumeto-token").value_or("");
    if (given.empty()) given = query_value(req.query, "token");
    if (given.empty()) given = cookie_value(header("cookie").value_or(""), "lumeto_token");
    if (!same_secret(given, token_)) return Refusal{403, kWrongToken};
    return std::nullopt;
  }

  void route(int fd, Request& req) {
    const std::string& p = req.path;
    if (req.method == "GET" && p == "/events") {
      stream_events(fd);
    } else if (req.method == "POST" && p == "/ipc") {
      page_request(fd, req.body);
    } else if (req.method == "POST" && p == "/test/dialog") {
      auto answer = json::parse_message(req.body);
      if (!answer) return respond(fd, 400, "text/plain; charset=utf-8", "Not JSON");
      std::lock_guard lock(mu_);
      dialog_answers_.push_back(json::to_text(*answer));
      respond(fd, 200, "application/json", "null");
    } else if (req.method == "GET" && p == "/test/dialogs") {
      std::lock_guard lock(mu_);
      json::Writer w;
      w.begin_array();
      for (const json::Value& o : dialog_requests_) w.value(o);
      w.end_array();
      respond(fd, 200, "application/json", w.text());
    } else if (req.method == "GET" && p == "/test/launches") {
      std::lock_guard lock(mu_);
      respond(fd, 200, "application/json", json::to_json(launches_));
    } else if (req.method == "POST" && p == "/test/drop") {
      auto d = json::parse_message(req.body);
      const json::Value* type = d ? d->find("type") : nullptr;
      const json::Value* paths = d ? d->find("paths") : nullptr;
      if (!type || !type->is_string() || (paths && !paths->is_array())) {
        return respond(fd, 400, "text/plain; charset=utf-8", "Expected {type, paths, x, y}");
      }
      std::vector<std::string> given;
      if (paths) {
        for (const json::Value& v : paths->items())
          if (v.is_string()) given.push_back(v.as_string());
      }
      auto coordinate = [&](const char* key) {
        const json::Value* c = d->find(key);
        return c && c->is_number() ? c->as_double() : 0.0;
      };
      emit(kDragEvent, drag_payload(type->as_string(), given, coordinate("x"), coordinate("y")));
      respond(fd, 200, "application/json", "null");
    } else if (req.method == "POST" && p == "/test/burst") {
      auto d = json::parse_message(req.body);
      const json::Value* c = d ? d->find("count") : nullptr;
      if (!c || c->type() != json::Value::Type::uint || c->as_uint() > kMaxSelftestBurst) {
        return respond(fd, 400, "text/plain; charset=utf-8", "Expected {count}");
      }
      const uint64_t count = c->as_uint();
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
    std::string extra = "Content-Security-Policy: " +
                        web::content_security_policy("http://127.0.0.1:" + std::to_string(port_)) +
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
    services.open_dialog = [this](json::Value options, ReplyFn r) {
      std::string next = "null";
      {
        std::lock_guard lock(mu_);
        dialog_requests_.push_back(std::move(options));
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

  // Frames go out as they come, a keep-alive comment after a quiet spell; the stream ends, and its
  // slot is free, as soon as the client hangs up or stops reading (the send times out).
  void stream_events(int fd) {
    auto stream = std::make_shared<Stream>();
    if (!stream->wake.ok()) return respond(fd, 503, "text/plain; charset=utf-8", "Busy");
    {
      std::lock_guard lock(mu_);
      streams_.insert(stream);
    }
    bool alive = send_all(fd,
                          "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                          "Connection: close\r\n\r\n: connected\n\n");
    while (alive) {
      const Waited w = wait_for(fd, stream->wake, kKeepAlive);
      if (w == Waited::gone) break;
      stream->wake.clear();
      std::deque<std::string> frames;
      {
        std::lock_guard lock(mu_);
        frames.swap(stream->frames);
      }
      std::string out;
      for (auto& f : frames) out += f;
      if (out.empty()) out = ": keep-alive\n\n";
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
  std::vector<json::Value> dialog_requests_;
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
  if (auto ok = testing::setup_test_app(app); !ok) {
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

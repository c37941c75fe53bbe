/*
 * Construction writes the certificate, binds a port and starts the thread that runs the accept
 * loop; each accepted connection is handshaken, read as one request, recorded, answered and
 * closed. A test sets its routes, points a client at url() with ca_file() as its trust file, and
 * afterwards inspects requests(). The test's threads and the server thread share the routes and
 * the recorded requests under one mutex, and an atomic flag tells the loop to end.
 */
#pragma once
// Tests only: an HTTPS server on 127.0.0.1 with a self-signed certificate for that address, made on
// the spot (ca_file() is the file to trust). It answers each path with a fixed response and records
// every request whole: method, path, headers and body. One connection at a time on its own thread,
// every socket wait bounded; it stops when the object dies.
//
// Header-only so that no test code reaches the program's libraries; the test executable links
// libssl itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lumeto::testing {

class LoopbackHttpsServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int delay_ms = 0;  // before the reply is sent
  };
  struct Request {
    std::string method, path;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    std::string body;
    // `name` must be given in lower case, because stored names are. The first match wins, and a
    // missing header looks the same as an empty one.
    std::string header(const std::string& name) const {
      for (const auto& [k, v] : headers)
        if (k == name) return v;
      return {};
    }
  };

  // `dir` must exist and be writable, or the program aborts. The thread starts last because it
  // uses ctx_ and listen_fd_ without a lock.
  explicit LoopbackHttpsServer(const std::string& dir) : ca_file_(dir + "/loopback-cert.pem") {
    ::signal(SIGPIPE, SIG_IGN);  // a client that gave up must not end the test
    make_certificate();
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one and servers in parallel tests do not
    // collide.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0)
      std::abort();
    // Reads back the port the kernel chose; url() depends on it.
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The join comes before the close and the free, since the thread uses both the socket and the
  // context until serve() returns.
  ~LoopbackHttpsServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(ctx_);
  }

  // May be called while the server runs; it replaces an earlier response for the path. The match
  // is exact, so a query string is part of the key.
  void route(const std::string& path, Response r) {
    std::lock_guard lock(mu_);
    routes_[path] = std::move(r);
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  // Same port under the plain scheme: the TLS handshake fails on such a request, so it is neither
  // recorded nor answered from a route.
  std::string http_url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& ca_file() const { return ca_file_; }
  // Returns a copy, because the server thread may append while the caller reads.
  std::vector<Request> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void make_certificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // The stored value 2 means X.509 version 3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer equals subject, so the certificate is self-signed and can act as its own trust
    // anchor.
    X509_set_issuer_name(x, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    // Clients that connect by address check it against the subjectAltName entry, not the CN.
    for (auto [nid, value] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(x, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signed last, because the signature covers every field set above.
    X509_sign(x, key, EVP_sha256());
    FILE* f = std::fopen(ca_file_.c_str(), "wb");
    if (!f) std::abort();
    PEM_write_X509(f, x);
    std::fclose(f);
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate(ctx_, x) != 1 || SSL_CTX_use_PrivateKey(ctx_, key) != 1) std::abort();
    // The context holds its own references to the certificate and key, so these can be released.
    X509_free(x);
    EVP_PKEY_free(key);
  }

  void serve() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 50 ms timeout lets the loop notice stop_ when no client connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Five seconds per socket wait, handshake included, so a stalled client cannot hold the only
      // thread forever.
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) answer(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(fd);
    }
  }

  void answer(SSL* ssl) {
    std::string in;
    char buf[4096];
    size_t head_end;
    // The head may arrive in pieces, so the search repeats after each read. An overlong or cut-off
    // head drops the connection unrecorded.
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      if (in.size() > 65536) return;
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      in.append(buf, static_cast<size_t>(n));
    }
    Request req;
    const std::string line = in.substr(0, in.find("\r\n"));
    const size_t sp = line.find(' ');
    req.method = line.substr(0, sp);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 6 - 3 - 1 = 2 characters from
    // 4: "/a".
    req.path = line.substr(sp + 1, line.find(' ', sp + 1) - sp - 1);
    size_t content_length = 0;
    for (size_t at = line.size() + 2; at < head_end;) {
      const size_t end = in.find("\r\n", at);
      const std::string h = in.substr(at, end - at);
      const size_t colon = h.find(':');
      std::string k = h.substr(0, colon), v = h.substr(colon + 1);
      std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      if (k == "content-length") content_length = std::stoul(v);
      req.headers.emplace_back(k, v);
      at = end + 2;
    }
    // Body bytes that came along with the head; the loop below fetches the rest. A body that ends
    // early is still recorded and answered.
    req.body = in.substr(head_end + 4);
    while (req.body.size() < content_length && req.body.size() < (64u << 20)) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      req.body.append(buf, static_cast<size_t>(n));
    }
    Response r{404, "not found", {}, 0};
    {
      std::lock_guard lock(mu_);
      // Copies the response, so that the delay and the sending run without the lock.
      if (auto it = routes_.find(req.path); it != routes_.end()) r = it->second;
      // Recorded before the delay and the reply: a client that has its answer, or gave up waiting,
      // finds its request in requests().
      requests_.push_back(std::move(req));
    }
    if (r.delay_ms > 0) {
      // Sleeps in small steps so that a dying server does not wait out the whole delay.
      for (int waited = 0; waited < r.delay_ms && !stop_; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string out = "HTTP/1.1 " + std::to_string(r.status) +
                      " X\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
    out += "\r\n" + r.body;
    for (size_t at = 0; at < out.size();) {
      // Pieces of at most 65536 bytes keep the length within SSL_write's int.
      const int n = SSL_write(ssl, out.data() + at, static_cast<int>(std::min<size_t>(out.size() - at, 65536)));
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }

  std::string ca_file_;
  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::map<std::string, Response> routes_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace lumeto::testing

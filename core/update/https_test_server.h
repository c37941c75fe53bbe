/*
 * Runs a small TLS server inside the test process and builds signed input for update tests. A test
 * sets responses with route, gives ca_file() to the client under test, requests url(path) and then
 * reads what arrived from the two logs. The server thread takes one connection, reads one request
 * head, answers and closes, so a delayed response also holds up the next client. Routes and logs
 * are shared by the test's thread and the server's, under one mutex. The signing helpers work
 * without the server.
 */
#pragma once
// Tests only: an HTTPS server on 127.0.0.1 with a certificate made on the spot, answering fixed
// responses by path, and the test signing key. It serves one connection at a time on its own
// thread, every socket wait bounded, and stops when the object dies. ca_file() is the certificate
// to trust (the server's own, self-signed, for the IP address 127.0.0.1).
//
// Header-only, so that no test code reaches the program's libraries; the test executable links
// libssl itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/update/crypto.h"

namespace lumeto::testing {

// A fixed Ed25519 key pair from a seed, for signing manifests in tests; never a release key.
struct TestSigningKey {
  std::vector<uint8_t> public_key = std::vector<uint8_t>(32);
  std::vector<uint8_t> secret_key = std::vector<uint8_t>(64);

  explicit TestSigningKey(uint8_t seed_byte = 7) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure and several keys can be made in one process.
    if (sodium_init() < 0) std::abort();
    // The seed is one byte repeated 32 times: equal seed bytes give the same key pair on every
    // run, and a different byte gives a second, unrelated key.
    std::vector<uint8_t> seed(32, seed_byte);
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
  }
  std::vector<uint8_t> sign(std::string_view message) const {
    std::vector<uint8_t> sig(64);
    // The length output may be null because a detached Ed25519 signature is always 64 bytes.
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                         secret_key.data());
    return sig;
  }
  std::string public_b64() const { return encode_base64url(public_key); }
};

inline std::string b64(std::string_view s) {
  return encode_base64url({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

inline std::string sha256_hex(std::string_view s) {
  Sha256 sha;
  sha.update({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
  // The digest is dereferenced unchecked, so a failed hash is not reported here; callers get plain
  // text only.
  return encode_hex_lower(*sha.finish());
}

// {"kid":...,"manifest":...,"sig":...} with the manifest signed by `key`.
inline std::string signed_envelope(const TestSigningKey& key, std::string_view manifest_json,
                                   std::string_view kid = "test") {
  // The signature covers the raw manifest bytes, not their base64url text, because
  // verify_update_envelope decodes the field before it verifies. `kid` is inserted without JSON
  // escaping, so it must hold no quotes or backslashes. An empty `kid` leaves the field out, which
  // makes the verifier try each of its keys.
  std::string e = "{";
  if (!kid.empty()) e += "\"kid\":\"" + std::string(kid) + "\",";
  return e + "\"manifest\":\"" + b64(manifest_json) + "\",\"sig\":\"" + encode_base64url(key.sign(manifest_json)) + "\"}";
}

class LoopbackHttpsServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int delay_ms = 0;  // before the body is sent
  };

  // `dir` must already exist, since the certificate is written there and a failed open aborts the
  // test.
  explicit LoopbackHttpsServer(const std::string& dir) : ca_file_(dir + "/loopback-cert.pem") {
    ::signal(SIGPIPE, SIG_IGN);  // a client that gave up must not end the test
    // Comes before the thread starts, because serve needs the TLS context made here.
    make_certificate();
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one and test processes can run side by side;
    // getsockname below reads it back for url().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0)
      std::abort();
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the context, socket and port are all set.
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackHttpsServer() {
    // The serving thread sees the flag after at most one 50 ms poll, or once the connection in
    // hand is done. The join must come before the socket and context are released, as the thread
    // uses both.
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(ctx_);
  }

  void route(const std::string& path, Response r) {
    // Routes may be added or replaced while the server runs; a response already being sent is a
    // copy and does not change.
    std::lock_guard lock(mu_);
    routes_[path] = std::move(r);
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::string http_url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& ca_file() const { return ca_file_; }
  // Request lines and User-Agent values in the order they arrived.
  std::vector<std::string> requests() const {
    // Returns a copy, so the caller can walk it while more requests arrive.
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::vector<std::string> user_agents() const {
    std::lock_guard lock(mu_);
    return user_agents_;
  }

 private:
  void make_certificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from a minute ago, so that a small clock difference does not matter, until an hour
    // from now.
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject, which with the signature by its own key makes the certificate
    // self-signed.
    X509_set_issuer_name(x, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    // A client that connects by IP address looks for it in the subject alternative name; CA:TRUE
    // lets the certificate serve as its own trust anchor.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(x, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signs after the extensions are added, because the signature covers them.
    X509_sign(x, key, EVP_sha256());
    FILE* f = std::fopen(ca_file_.c_str(), "wb");
    if (!f) std::abort();
    // Only the certificate reaches the disk; the private key stays in memory.
    PEM_write_X509(f, x);
    std::fclose(f);
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate(ctx_, x) != 1 || SSL_CTX_use_PrivateKey(ctx_, key) != 1) std::abort();
    // The context holds its own references to both, so these can be released.
    X509_free(x);
    EVP_PKEY_free(key);
  }

  void serve() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The short wait lets the loop look at stop_ again when no client comes.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Each socket read or write gives up after five seconds, so a silent client cannot block the
      // destructor's join forever.
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      // A client that rejects the certificate fails the handshake here, and its request never
      // reaches the logs.
      if (SSL_accept(ssl) == 1) answer(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(fd);
    }
  }

  void answer(SSL* ssl) {
    std::string head;
    char buf[4096];
    // Reads up to the blank line that ends the head, or stops growing at 64 KiB; a request body is
    // not interpreted.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    const size_t sp = line.find(' ');
    // Takes the text between the first two spaces: in "GET /feed HTTP/1.1" they are at 3 and 9, so
    // five characters from 4 give "/feed".
    const std::string path = line.substr(sp + 1, line.find(' ', sp + 1) - sp - 1);
    std::string agent;
    if (size_t at = head.find("\r\nUser-Agent: "); at != std::string::npos) {
      // Skips the 14 characters of the match itself. The header name is matched with exactly this
      // case.
      at += 14;
      agent = head.substr(at, head.find("\r\n", at) - at);
    }
    Response r{404, "not found", {}, 0};
    {
      // Logs and looks up in one locked step, then works on a copy, so the delay and the writes
      // below do not block route or requests. Unknown paths are logged too, and a missing agent is
      // logged as empty, which keeps both lists aligned.
      std::lock_guard lock(mu_);
      requests_.push_back(line);
      user_agents_.push_back(agent);
      if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
    }
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " + std::to_string(r.body.size()) +
                      "\r\nConnection: close\r\n";
    for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
    out += "\r\n";
    // The head goes out before the delay, so a slow route stalls a client that already has the
    // status and length.
    SSL_write(ssl, out.data(), static_cast<int>(out.size()));
    if (r.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.delay_ms));
    for (size_t at = 0; at < r.body.size();) {
      const int n = SSL_write(ssl, r.body.data() + at, static_cast<int>(std::min<size_t>(r.body.size() - at, 65536)));
      // The client has gone, for example after hitting its size limit; the rest of the body is
      // dropped.
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }

  std::string ca_file_;
  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  // Guards routes_, requests_ and user_agents_; mutable so that the const readers can lock it.
  mutable std::mutex mu_;
  std::map<std::string, Response> routes_;
  std::vector<std::string> requests_;
  std::vector<std::string> user_agents_;
  std::thread thread_;
};

}  // namespace lumeto::testing

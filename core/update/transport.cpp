#include "core/update/transport.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "core/base/utf8.h"

namespace lumeto {
namespace {

bool is_https(const std::string& url) { return url.starts_with("https://"); }

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

CurlHandle make_handle(const HttpsSettings& s, const std::string& url) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlHandle h(curl_easy_init());
  if (!h) return h;
  CURL* c = h.get();
  bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
  // The scheme rule holds for the first URL and for every redirect.
  ok = ok && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_TIMEOUT, s.timeout_secs) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, s.connect_timeout_secs) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_USERAGENT, s.user_agent.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (ok && !s.ca_file.empty()) ok = curl_easy_setopt(c, CURLOPT_CAINFO, s.ca_file.c_str()) == CURLE_OK;
  if (!ok) h.reset();
  return h;
}

// Runs the request; true when it completed with a final status of 200.
bool perform_ok(CURL* c) {
  if (curl_easy_perform(c) != CURLE_OK) return false;
  long status = 0;
  return curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
}

struct TextSink {
  std::string body;
  uint64_t limit = 0;
};

size_t write_text(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  const size_t len = size * n;
  if (sink->body.size() + len > sink->limit) return CURL_WRITEFUNC_ERROR;
  sink->body.append(data, len);
  return len;
}

struct FileSink {
  int fd = -1;
  uint64_t limit = 0;
  uint64_t total = 0;
  bool over_limit = false;
  bool write_failed = false;
};

size_t write_file(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  const size_t len = size * n;
  // Nothing of a piece that goes past the limit is written.
  if (sink->total + len > sink->limit) {
    sink->over_limit = true;
    return CURL_WRITEFUNC_ERROR;
  }
  sink->total += len;
  size_t done = 0;
  while (done < len) {
    const ssize_t put = ::write(sink->fd, data + done, len - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      sink->write_failed = true;
      return CURL_WRITEFUNC_ERROR;
    }
    done += static_cast<size_t>(put);
  }
  return len;
}

}  // namespace

Result<std::string, UpdateErrorKind> HttpsTransport::get_text(const std::string& url, uint64_t limit) {
  if (!is_https(url)) return UpdateErrorKind::notConfigured;
  CurlHandle h = make_handle(settings_, url);
  if (!h) return UpdateErrorKind::unavailable;
  TextSink sink{{}, limit};
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, write_text);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &sink);
  if (!perform_ok(h.get()) || !utf8_is_valid(sink.body)) return UpdateErrorKind::unavailable;
  return std::move(sink.body);
}

Result<uint64_t, UpdateErrorKind> HttpsTransport::download_to_file(const std::string& url, const std::string& dest,
                                                                   uint64_t limit) {
  if (!is_https(url)) return UpdateErrorKind::badManifest;
  CurlHandle h = make_handle(settings_, url);
  if (!h) return UpdateErrorKind::downloadFailed;
  // The file is created only once the status is known to be 200: a failed request leaves nothing.
  FileSink sink{-1, limit};
  struct Opener {
    CURL* c;
    const std::string* dest;
    FileSink* sink;
    bool create_failed = false;
    bool bad_status = false;
  } opener{h.get(), &dest, &sink};
  auto on_data = +[](char* data, size_t size, size_t n, void* user) -> size_t {
    auto* o = static_cast<Opener*>(user);
    if (o->sink->fd < 0) {
      long status = 0;
      curl_easy_getinfo(o->c, CURLINFO_RESPONSE_CODE, &status);
      if (status != 200) {
        o->bad_status = true;
        return CURL_WRITEFUNC_ERROR;
      }
      o->sink->fd = ::open(o->dest->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (o->sink->fd < 0) {
        o->create_failed = true;
        return CURL_WRITEFUNC_ERROR;
      }
    }
    return write_file(data, size, n, o->sink);
  };
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &opener);
  const bool ok = perform_ok(h.get());
  bool closed_ok = true;
  if (sink.fd >= 0) closed_ok = ::close(sink.fd) == 0;
  if (opener.create_failed || sink.write_failed) return UpdateErrorKind::ioError;
  if (!ok || sink.over_limit) return UpdateErrorKind::downloadFailed;
  if (!closed_ok) return UpdateErrorKind::ioError;
  if (sink.fd < 0) {
    // A 200 with an empty body: the file still has to exist.
    const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::close(fd) != 0) return UpdateErrorKind::ioError;
  }
  return sink.total;
}

}  // namespace lumeto

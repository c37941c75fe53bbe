/*
 * Performs one HTTPS exchange on a curl handle created for the call. https_request checks the URL,
 * sets the options and runs the transfer, during which curl hands the reply to write_body piece by
 * piece. The two share a Sink on the caller's stack, whose flags later tell a deliberate stop from
 * a real failure.
 */
#include "core/net/https_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace lumeto {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The pointers are borrowed and stay valid because curl_easy_perform returns before https_request
// does.
struct Sink {
  CURL* curl = nullptr;
  const HttpsRequest* request = nullptr;
  std::string body;
  uint64_t total = 0;
  bool too_long = false;
  bool stopped = false;
};

// Returning a count other than len makes curl end the transfer with CURLE_WRITE_ERROR.
size_t write_body(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t len = size * n;
  // A piece is taken whole or not at all: with a limit of 10 and 8 bytes counted, 2 more pass and
  // 3 are refused.
  if (sink->total + len > sink->request->reply_limit) {
    sink->too_long = true;
    return 0;  // ends the transfer before anything past the limit is kept
  }
  sink->total += len;
  if (sink->request->on_body) {
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    if (!sink->request->on_body(status, std::string_view(data, len))) {
      sink->stopped = true;
      return 0;
    }
    return len;
  }
  sink->body.append(data, len);
  return len;
}

}  // namespace

Result<HttpsReply, std::string> https_request(const HttpsSettings& s, const HttpsRequest& r) {
  if (!r.url.starts_with("https://")) return fail(std::string("not an https URL"));
  // Concurrent first calls must not initialise curl twice.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fail(std::string("the HTTPS client could not be created"));
  CURL* c = handle.get();
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : r.headers) {
    const std::string line = name + ": " + value;
    // curl copies the line. On failure it returns null and leaves the old list alone, which
    // `headers` still frees.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return fail(std::string("out of memory"));
    (void)headers.release();
    // Appending returns the same head for a non-empty list, so without the release this reset
    // would free the list in use.
    headers.reset(next);
  }
  Sink sink;
  sink.curl = c;
  sink.request = &r;
  // After the first failure the remaining options are skipped. Numbers are passed as long because
  // the function is variadic and cannot convert them.
  bool ok = curl_easy_setopt(c, CURLOPT_URL, r.url.c_str()) == CURLE_OK;
  // The scheme rule holds for the first URL and for every redirect.
  ok = ok && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_TIMEOUT, s.timeout_secs) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, s.connect_timeout_secs) == CURLE_OK;
  // Keeps curl from using signals for timeouts, which would be unsafe with several threads.
  ok = ok && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
  if (ok && !s.user_agent.empty()) ok = curl_easy_setopt(c, CURLOPT_USERAGENT, s.user_agent.c_str()) == CURLE_OK;
  if (ok && !s.ca_file.empty()) ok = curl_easy_setopt(c, CURLOPT_CAINFO, s.ca_file.c_str()) == CURLE_OK;
  if (ok && headers) ok = curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
  if (ok && r.method == "POST") {
    // The explicit size lets a body contain zero bytes. curl keeps only the pointer, so r.body
    // must live until the transfer ends.
    ok = curl_easy_setopt(c, CURLOPT_POST, 1L) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size())) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body.data()) == CURLE_OK;
  } else if (ok && r.method != "GET") {
    return fail(std::string("unsupported method ") + r.method);
  }
  if (!ok) return fail(std::string("the HTTPS client could not be set up"));

  const CURLcode rc = curl_easy_perform(c);
  HttpsReply reply;
  if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status) != CURLE_OK) reply.status = 0;
  // The status read above is still returned, but pieces already gathered are dropped.
  if (rc == CURLE_WRITE_ERROR && (sink.too_long || sink.stopped)) {
    reply.too_long = sink.too_long;
    reply.stopped = sink.stopped;
    return reply;
  }
  // An HTTP status such as 404 is no error here; the caller gets it in the reply.
  if (rc != CURLE_OK) return fail(std::string(curl_easy_strerror(rc)));
  reply.body = std::move(sink.body);
  return reply;
}

}  // namespace lumeto

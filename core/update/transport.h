#pragma once
// The updater's door to the network. UpdateTransport is what the download takes, so tests can stand
// anything in for it; HttpsTransport is the program's one implementation, over libcurl.
//
// HttpsTransport goes through the program's HTTPS client (core/net/https_client.h): https URLs only,
// at most 10 redirects, each of which must stay on https. Every request carries the settings'
// User-Agent; the whole call is bounded by the settings' time-out (600 seconds by default) and the
// connection by 15 seconds;
// only a final status of exactly 200 is success. Bodies are bounded by the caller's limit: a longer
// one fails before anything beyond the limit is kept or written.
//
// A transport object serves one call at a time; make one per check or download. Any thread.
#include <cstdint>
#include <string>

#include "core/base/error.h"
#include "core/net/https_client.h"
#include "core/update/manifest.h"

namespace lumeto {

class UpdateTransport {
 public:
  virtual ~UpdateTransport() = default;
  // The body as UTF-8 text of at most `limit` bytes. notConfigured for a URL that is not https;
  // unavailable for a failed request, a status other than 200, a longer body or one that is not UTF-8.
  virtual Result<std::string, UpdateErrorKind> get_text(const std::string& url, uint64_t limit) = 0;
  // Streams the body into `dest` (created or truncated) and answers the bytes written. badManifest
  // for a URL that is not https; downloadFailed for a failed request or read, a status other than
  // 200, or more than `limit` bytes; ioError when the file cannot be created or written. The file
  // is closed in every case and left for the caller to remove on failure.
  virtual Result<uint64_t, UpdateErrorKind> download_to_file(const std::string& url, const std::string& dest,
                                                             uint64_t limit) = 0;
};

class HttpsTransport final : public UpdateTransport {
 public:
  explicit HttpsTransport(HttpsSettings settings) : settings_(std::move(settings)) {}
  Result<std::string, UpdateErrorKind> get_text(const std::string& url, uint64_t limit) override;
  Result<uint64_t, UpdateErrorKind> download_to_file(const std::string& url, const std::string& dest,
                                                     uint64_t limit) override;

 private:
  HttpsSettings settings_;
};

}  // namespace lumeto

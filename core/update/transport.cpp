/*
 * Fetches update data over HTTPS, either whole into memory or streamed into a file, and reduces
 * each failure to an UpdateErrorKind. Both paths refuse a non-https URL before any request and
 * treat only status 200 as success. The download writes from the body callback, so its result
 * combines the callback's flags with the reply.
 */
#include "core/update/transport.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/base/utf8.h"
#include "core/io/fs.h"

namespace lumeto {
namespace {

bool is_https(const std::string& url) { return url.starts_with("https://"); }

HttpsRequest get_request(const std::string& url, uint64_t limit) {
  HttpsRequest r;
  r.url = url;
  r.reply_limit = limit;
  return r;
}

int create_dest(const std::string& dest) {
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link; mode 0600
  // applies only to a newly created file.
  return ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

Result<std::string, UpdateErrorKind> HttpsTransport::get_text(const std::string& url, uint64_t limit) {
  if (!is_https(url)) return UpdateErrorKind::notConfigured;
  auto reply = https_request(settings_, get_request(url, limit));
  if (!reply || reply->status != 200 || reply->too_long || !utf8_is_valid(reply->body))
    return UpdateErrorKind::unavailable;
  return std::move(reply->body);
}

Result<uint64_t, UpdateErrorKind> HttpsTransport::download_to_file(const std::string& url, const std::string& dest,
                                                                   uint64_t limit) {
  if (!is_https(url)) return UpdateErrorKind::badManifest;
  // The file is created only once the status is known to be 200: a failed request leaves nothing.
  int fd = -1;
  uint64_t total = 0;
  bool io_failed = false;
  HttpsRequest request = get_request(url, limit);
  request.on_body = [&](long status, std::string_view piece) {
    if (status != 200) return false;
    // Opened on the first piece and reused for the later ones.
    if (fd < 0 && (fd = create_dest(dest)) < 0) {
      io_failed = true;
      return false;
    }
    if (!write_all(fd, piece.data(), piece.size())) {
      io_failed = true;
      return false;
    }
    total += piece.size();
    return true;
  };
  auto reply = https_request(settings_, request);
  const bool closed_ok = fd < 0 || ::close(fd) == 0;
  // Checked before the reply, because a callback that returns false also stops the request and
  // would otherwise be reported as downloadFailed.
  if (io_failed) return UpdateErrorKind::ioError;
  if (!reply || reply->status != 200 || reply->too_long || reply->stopped) return UpdateErrorKind::downloadFailed;
  if (!closed_ok) return UpdateErrorKind::ioError;
  if (fd < 0) {
    // A 200 with an empty body: the file still has to exist.
    const int empty = create_dest(dest);
    if (empty < 0 || ::close(empty) != 0) return UpdateErrorKind::ioError;
  }
  return total;
}

}  // namespace lumeto

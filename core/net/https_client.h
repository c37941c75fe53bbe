#pragma once
// The program's one HTTPS client, over libcurl, for the updater and the bug report: one request, one
// connection, one reply. Only "https://" URLs are fetched; a redirect is followed only to another
// https URL (at most 10), any other scheme fails the call. Certificates and host names are always
// verified, against the system's store or the settings' certificate file. The reply body is kept
// (or streamed to the caller) up to the request's limit: a longer body stops the transfer before
// anything past the limit is kept, and is reported as too long, with the status kept.
//
// Nothing is shared between calls; any thread. Errors are curl's texts, or "not an https URL".
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace lumeto {

struct HttpsSettings {
  std::string user_agent;
  // A file of trusted certificates in place of the system's store; empty uses the system's.
  std::string ca_file;
  long timeout_secs = 600;  // the whole exchange, from connecting to the end of the reply
  long connect_timeout_secs = 15;
};

struct HttpsRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent for POST
  uint64_t reply_limit = 1 << 20;
  // When set, the body goes here piece by piece (with the status of the reply it belongs to) rather
  // than into the reply; answering false stops the transfer, reported as `stopped`.
  std::function<bool(long status, std::string_view piece)> on_body;
};

struct HttpsReply {
  long status = 0;
  std::string body;
  bool too_long = false;  // the body passed the limit; `body` is then empty
  bool stopped = false;   // on_body asked to stop
};

Result<HttpsReply, std::string> https_request(const HttpsSettings& settings, const HttpsRequest& request);

}  // namespace lumeto

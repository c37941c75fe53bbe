#pragma once
// The program's HTTPS client over libcurl: one request, one connection, one reply. Only "https://"
// URLs are fetched; a redirect is followed only to another https URL (at most 5), any other scheme
// fails the call. Certificates and host names are always verified, against the system's store or
// the settings' certificate file. The reply body is kept up to the request's limit: a longer body
// stops the transfer and is reported as too long, with the status kept.
//
// Nothing is shared between calls; any thread. Errors are curl's texts, or "not an https URL".
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace lumeto {

struct HttpsSettings {
  std::string user_agent;
  // A file of trusted certificates in place of the system's store; empty uses the system's.
  std::string ca_file;
  long timeout_secs = 60;  // the whole exchange, from connecting to the end of the reply
  long connect_timeout_secs = 15;
};

struct HttpsRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent for POST
  uint64_t reply_limit = 1 << 20;
};

struct HttpsReply {
  long status = 0;
  std::string body;
  bool too_long = false;  // the body passed the limit; `body` is then empty
};

Result<HttpsReply, std::string> https_request(const HttpsSettings& settings, const HttpsRequest& request);

}  // namespace lumeto

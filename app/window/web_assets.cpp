#include "app/window/web_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>

namespace lumeto::web {

const WebAsset* find_web_asset(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") path = kStartPage;
  auto table = web_assets();
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const WebAsset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> decompress_asset(const WebAsset& asset) {
  std::string out(asset.original_size, '\0');
  std::size_t out_size = out.size();
  // The table records each file's size, so one call into a buffer of exactly that size suffices;
  // anything else means the stream does not match what was built.
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
  if (BrotliDecoderDecompress(asset.size, asset.data, &out_size, dst) != BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != asset.original_size) {
    return std::nullopt;
  }
  return out;
}

std::string content_security_policy(std::string_view ipc_origin) {
  std::string csp =
      "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; connect-src ipc:";
  if (!ipc_origin.empty()) {
    csp += ' ';
    csp += ipc_origin;
  }
  return csp;
}

}  // namespace lumeto::web

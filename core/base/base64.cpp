/*
 * Encodes bytes as padded Base64, for a bare string or a data URL; both go through one appender,
 * which extends the string it is given.
 */
#include "core/base/base64.h"

namespace lumeto {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_base64(std::string& out, std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  // Rounds up to whole groups of three: 4 bytes make 2 groups, so 8 characters.
  out.reserve(out.size() + (n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes remain, with missing bits taken as zero: "f" (0x66) gives indices 25 and 32,
  // then padding, "Zg==".
  if (i < n) {
    const bool two = i + 1 < n;
    const uint32_t v = uint32_t(bytes[i]) << 16 | (two ? uint32_t(bytes[i + 1]) << 8 : 0u);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += two ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
}

}  // namespace

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

std::string data_url(std::string_view mime, std::span<const uint8_t> bytes) {
  std::string out = "data:";
  out += mime;
  out += ";base64,";
  append_base64(out, bytes);
  return out;
}

}  // namespace lumeto

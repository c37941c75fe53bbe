#pragma once
// The core's one UTF-8 decoder: one code point at a time, never failing. A broken, overlong or
// surrogate sequence reads as U+FFFD and consumes one byte, so every byte is visited once and the
// walk always ends. Header-only and pure; any thread may call it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumeto {

struct CodePoint {
  char32_t value;
  size_t len;  // bytes consumed, 1 to 4
};

// The code point starting at byte `i` (i < s.size()).
inline CodePoint decode_utf8_at(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return uint8_t(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) return {c, 1};
  const size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return {U'\uFFFD', 1};
  char32_t v = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {U'\uFFFD', 1};
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  const bool overlong = (n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF));
  if (overlong || (v >= 0xD800 && v <= 0xDFFF)) return {U'\uFFFD', 1};
  return {v, n};
}

// Calls f(code point) for each code point of `s` in order.
template <class F>
void for_each_code_point(std::string_view s, F&& f) {
  for (size_t i = 0; i < s.size();) {
    const CodePoint cp = decode_utf8_at(s, i);
    f(cp.value);
    i += cp.len;
  }
}

inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The Unicode White_Space set.
constexpr bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace lumeto

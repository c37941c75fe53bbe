/*
 * Walks text one unit at a time: the forward readers all step with utf8_decode, whose length is at
 * least 1, so their loops end and ill-formed bytes are split alike everywhere. Going backwards,
 * utf8_unit_start picks a likely start and lets utf8_decode confirm it. utf8_append is the reverse
 * step, from a number to bytes. Functions that return a view point into the caller's bytes, which
 * must outlive the view.
 */
#include "core/base/utf8.h"

#include <cstdint>

namespace lumeto {

Utf8Unit utf8_decode(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = byte(i);
  if (c < 0x80) return {c, 1, true};
  size_t need = 0;
  uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t v = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    v = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    v = c & 0x0Fu;
    if (c == 0xE0) lo = 0xA0;  // overlong below
    if (c == 0xED) hi = 0x9F;  // surrogates above
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    v = c & 0x07u;
    if (c == 0xF0) lo = 0x90;  // overlong below
    if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF above
  } else {
    return {kReplacementChar, 1, false};
  }
  size_t k = 1;
  // Stops at the end of the text or at the first byte out of range; k then counts the bytes
  // accepted, lead byte included.
  for (; k <= need && i + k < s.size(); ++k) {
    const uint8_t t = byte(i + k);
    if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) break;
    v = (v << 6) | (t & 0x3Fu);
  }
  if (k == need + 1) return {v, need + 1, true};
  // The byte that broke the sequence is not covered, so it starts the next unit: F0 9F 98 41 gives
  // length 3, then "A".
  return {kReplacementChar, k, false};
}

size_t utf8_unit_start(std::string_view s, size_t end) {
  // A unit never starts on a continuation byte unless that byte stands alone, and a unit covers at
  // most four bytes, so the nearest earlier non-continuation byte starts the last unit exactly when
  // its unit reaches `end`.
  size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80) --i;
  // For E2 82 AC 80 with end 4, i walks back to 0, but the unit there is 3 bytes long, not 4, so
  // the last byte stands alone and 3 is returned.
  return utf8_decode(s, i).len == end - i ? i : end - 1;
}

size_t utf8_prefix_len(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s.size();
  size_t cut = 0;
  // Needs no end check: cut never exceeds max_bytes, which is below s.size() here.
  while (true) {
    const size_t len = utf8_decode(s, cut).len;
    if (cut + len > max_bytes) return cut;
    cut += len;
  }
}

std::string_view utf8_first_units(std::string_view s, size_t n) {
  size_t at = 0;
  for (size_t count = 0; count < n && at < s.size(); ++count) at += utf8_decode(s, at).len;
  return s.substr(0, at);
}

std::string quoted_value_excerpt(std::string_view value) {
  const std::string_view head = utf8_first_units(value, kQuotedValueChars);
  if (head.size() == value.size()) return std::string(value);
  return std::string(head) + "\u2026";
}

bool utf8_is_valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const Utf8Unit u = utf8_decode(s, i);
    if (!u.valid) return false;
    i += u.len;
  }
  return true;
}

size_t utf8_copy_unit(std::string& out, std::string_view s, size_t i) {
  const Utf8Unit u = utf8_decode(s, i);
  if (u.valid) {
    out.append(s.substr(i, u.len));
  } else {
    out += kReplacementText;
  }
  return u.len;
}

std::string utf8_sanitize(std::string_view s) {
  std::string out;
  // Only a first guess: a stray byte grows from one byte to three.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) i += utf8_copy_unit(out, s, i);
  return out;
}

std::u32string utf8_code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for_each_code_point(s, [&](char32_t c) { out += c; });
  return out;
}

void utf8_append(std::string& out, char32_t c) {
  const auto put = [&](uint32_t b) { out += static_cast<char>(b); };
  const auto v = static_cast<uint32_t>(c);
  if (v < 0x80) {
    put(v);
  } else if (v < 0x800) {
    put(0xC0 | (v >> 6));
    put(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    // U+0E01 becomes E0 B8 81: its top 4 bits are 0, the middle 6 are 0x38 and the low 6 are 0x01.
    put(0xE0 | (v >> 12));
    put(0x80 | ((v >> 6) & 0x3F));
    put(0x80 | (v & 0x3F));
  } else {
    put(0xF0 | (v >> 18));
    put(0x80 | ((v >> 12) & 0x3F));
    put(0x80 | ((v >> 6) & 0x3F));
    put(0x80 | (v & 0x3F));
  }
}

std::string_view utf8_trim_white_space(std::string_view s) {
  size_t a = 0;
  while (a < s.size()) {
    const Utf8Unit cp = utf8_decode(s, a);
    if (!is_unicode_white_space(cp.value)) break;
    a += cp.len;
  }
  size_t b = s.size();
  // When all of the text is white space, a already equals b, so this loop is skipped and the
  // result is empty.
  while (b > a) {
    const size_t p = utf8_unit_start(s, b);
    if (!is_unicode_white_space(utf8_decode(s, p).value)) break;
    b = p;
  }
  return s.substr(a, b - a);
}

}  // namespace lumeto

#pragma once
// The program's one UTF-8 decoder and its one replacement policy. Text from outside (paths, file
// names, JSON strings, typed names) is decoded here and nowhere else, so every place that shows,
// writes, compares or hashes text sees the same characters.
//
// Policy, as the Unicode standard's "U+FFFD substitution of maximal subparts": a well-formed
// sequence is one character; otherwise the longest prefix that could still begin a well-formed
// sequence (at least one byte) is one U+FFFD. Well-formed second bytes are E0 A0..BF, ED 80..9F,
// F0 90..BF, F4 80..8F, otherwise 80..BF; C0, C1 and F5..FF never begin a sequence. So a truncated
// "e2 82" is one U+FFFD, a surrogate "ed a0 80" is three, an overlong "c0 af" two, "f4 90 80 80"
// (above U+10FFFF) four, and a stray continuation byte one.
// Pure functions without state; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumeto {

inline constexpr char32_t kReplacementChar = U'\uFFFD';
inline constexpr std::string_view kReplacementText = "\xEF\xBF\xBD";

struct Utf8Unit {
  char32_t value = 0;  // the character, or U+FFFD for an ill-formed subpart
  size_t len = 0;      // bytes it covers, 1..4
  bool valid = false;
};

// The unit that starts at `s[i]`; `i` must be below `s.size()`.
Utf8Unit utf8_decode(std::string_view s, size_t i);
// Start of the unit that ends at `end` (exclusive, above 0).
size_t utf8_unit_start(std::string_view s, size_t end);

// Length of the longest prefix of at most `max_bytes` that ends where a unit ends.
size_t utf8_prefix_len(std::string_view s, size_t max_bytes);
// The first `n` units of `s` (an ill-formed subpart is one unit and stays as it is).
std::string_view utf8_first_units(std::string_view s, size_t n);

// The most characters of a value from outside that an error text repeats.
inline constexpr size_t kQuotedValueChars = 100;
// What an error text shows of such a value: the value when it has at most kQuotedValueChars units,
// else its first kQuotedValueChars followed by "…", so that no input makes an error text long.
std::string quoted_value_excerpt(std::string_view value);

bool utf8_is_valid(std::string_view s);
// The text with each ill-formed subpart replaced by U+FFFD; valid text comes back unchanged.
std::string utf8_sanitize(std::string_view s);
// Appends the unit at `s[i]` as utf8_sanitize writes it and answers its length in `s`.
size_t utf8_copy_unit(std::string& out, std::string_view s, size_t i);
// Characters of the text, ill-formed subparts as U+FFFD.
std::u32string utf8_code_points(std::string_view s);
// Appends one character (at most U+10FFFF, no surrogate) as UTF-8.
void utf8_append(std::string& out, char32_t c);

// Calls f(character) for each unit of `s` in order, ill-formed subparts as U+FFFD.
template <class F>
void for_each_code_point(std::string_view s, F&& f) {
  for (size_t i = 0; i < s.size();) {
    const Utf8Unit u = utf8_decode(s, i);
    f(u.value);
    i += u.len;
  }
}

// The Unicode White_Space set.
constexpr bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text with Unicode White_Space removed from both ends.
std::string_view utf8_trim_white_space(std::string_view s);

}  // namespace lumeto

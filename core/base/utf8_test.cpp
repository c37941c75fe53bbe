/*
 * Checks the decoder and the functions built on it against tables of byte strings, and prints the
 * bytes of a failing case through testing::hex. The shared cases go through sanitizing, validation
 * and code points together, while the other tables fix exact values, lengths, cut positions and
 * shortened error values.
 */
#include "core/base/utf8.h"

#include <gtest/gtest.h>

#include "core/testing/utf8_cases.h"

namespace lumeto {
namespace {

TEST(Utf8, EachIllFormedSubpartIsOneReplacement) {
  for (const auto& c : testing::kUtf8Cases) {
    EXPECT_EQ(utf8_sanitize(c.bytes), c.text) << c.what << ": " << testing::hex(c.bytes);
    // Sanitizing leaves only valid text unchanged, so comparing bytes with text gives the expected
    // validity without a flag of its own.
    EXPECT_EQ(utf8_is_valid(c.bytes), c.bytes == c.text) << c.what << ": " << testing::hex(c.bytes);
    EXPECT_EQ(utf8_code_points(c.bytes), utf8_code_points(c.text)) << c.what << ": " << testing::hex(c.bytes);
  }
}

TEST(Utf8, DecodesValuesAndLengths) {
  // The valid rows sit on the edges of the ranges, such as ED 9F BF just below the surrogates. The
  // literal before "A" is split because a hex escape would otherwise take the A as another digit.
  struct Case {
    std::string_view bytes;
    char32_t value;
    size_t len;
    bool valid;
  } cases[] = {
      {"A", U'A', 1, true},
      {"\xC2\x80", U'\u0080', 2, true},
      {"\xE0\xA0\x80", U'\u0800', 3, true},
      {"\xED\x9F\xBF", U'\uD7FF', 3, true},
      {"\xEF\xBF\xBF", U'\uFFFF', 3, true},
      {"\xF0\x90\x80\x80", U'\U00010000', 4, true},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"\xF0\x9F\x98", kReplacementChar, 3, false},
      {"\xF0\x9F\x98"
       "A",
       kReplacementChar, 3, false},
      {"\xED\xA0\x80", kReplacementChar, 1, false},
      {"\xC0\x80", kReplacementChar, 1, false},
      {"\xBF", kReplacementChar, 1, false},
  };
  for (const auto& c : cases) {
    const Utf8Unit u = utf8_decode(c.bytes, 0);
    EXPECT_EQ(u.value, c.value) << testing::hex(c.bytes);
    EXPECT_EQ(u.len, c.len) << testing::hex(c.bytes);
    EXPECT_EQ(u.valid, c.valid) << testing::hex(c.bytes);
  }
  // Encoding and decoding must cancel out, here for characters of one to four bytes.
  for (char32_t c : {U'A', U'\u00E9', U'\u0E01', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
    std::string text;
    utf8_append(text, c);
    EXPECT_EQ(utf8_code_points(text), std::u32string(1, c));
  }
}

TEST(Utf8, UnitBoundariesFromEitherEnd) {
  // In the second row "a" takes one byte and the next unit three; 1 + 3 exceeds the maximum of 3,
  // so the prefix stays at 1.
  struct Case {
    std::string_view bytes;
    size_t max, prefix;  // utf8_prefix_len(bytes, max)
    size_t last;         // utf8_unit_start(bytes, size)
  } cases[] = {
      {"abc", 2, 2, 2},
      {"a\xE0\xB8\x81", 3, 1, 1},  // never half of "ก"
      {"a\xE0\xB8\x81", 4, 4, 1},
      {"a\xE2\x82", 2, 1, 1},         // a cut-off sequence is one unit
      {"\xE2\x82\xAC\x80", 3, 3, 3},  // a stray continuation stands alone
      {"\xF0\x9F\x98\x80\x80", 4, 4, 4},
      {"\xED\xA0\x80", 2, 2, 2},  // three units of one byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_prefix_len(c.bytes, c.max), c.prefix) << testing::hex(c.bytes);
    EXPECT_EQ(utf8_unit_start(c.bytes, c.bytes.size()), c.last) << testing::hex(c.bytes);
  }
}

TEST(Utf8, QuotedValuesAreCutAfterAHundredUnits) {
  // These lengths lie just below and exactly at kQuotedValueChars, so one more unit either fits or
  // forces the ellipsis.
  const std::string a99(99, 'a'), a100(100, 'a');
  struct Case {
    std::string value, shown;
  } cases[] = {
      {"", ""},
      {a100, a100},
      {a100 + "b", a100 + "\u2026"},
      {a99 + "\u0E01", a99 + "\u0E01"},         // a hundred characters, 102 bytes
      {a99 + "\u0E01b", a99 + "\u0E01\u2026"},  // never half a character
      {a100 + "\xFF", a100 + "\u2026"},
      {a99 + "\xE2\x82"
             "b",
       a99 + "\xE2\x82\u2026"},  // a cut-off sequence is one unit, kept as it is
      {std::string(10u << 20, 'z'), std::string(100, 'z') + "\u2026"},
  };
  // The message shows only the first 120 bytes because one value is 10 MiB long.
  for (const Case& c : cases) EXPECT_EQ(quoted_value_excerpt(c.value), c.shown) << testing::hex(c.value.substr(0, 120));
}

}  // namespace
}  // namespace lumeto

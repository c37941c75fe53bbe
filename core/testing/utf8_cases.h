#pragma once
// Test table of ill-formed UTF-8 and the text every part of the program must make of it: one
// U+FFFD per maximal ill-formed subpart (core/base/utf8.h). Shared by the decoder's own test and
// the test that runs the table through each place that turns bytes into text.
#include <string>
#include <string_view>

namespace lumeto::testing {

struct Utf8Case {
  const char* what;
  std::string_view bytes;
  std::string_view text;
};

#define LUMETO_R "\xEF\xBF\xBD"
inline constexpr Utf8Case kUtf8Cases[] = {
    {"valid", "caf\xC3\xA9 \xE0\xB8\x81 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE0\xB8\x81 \xF0\x9F\x98\x80"},
    {"truncated 2-byte at the end", "a\xC3", "a" LUMETO_R},
    {"truncated 3-byte",
     "a\xE2\x82"
     "b",
     "a" LUMETO_R "b"},
    {"truncated 4-byte",
     "\xF0\x9F\x98"
     "b",
     LUMETO_R "b"},
    {"truncated before another lead", "\xE2\x82\xE2\x82\xAC", LUMETO_R "\xE2\x82\xAC"},
    {"overlong 2-byte", "\xC0\xAF", LUMETO_R LUMETO_R},
    {"overlong C1", "\xC1\xBF", LUMETO_R LUMETO_R},
    {"overlong 3-byte", "\xE0\x80\xAF", LUMETO_R LUMETO_R LUMETO_R},
    {"overlong 4-byte", "\xF0\x80\x80\xAF", LUMETO_R LUMETO_R LUMETO_R LUMETO_R},
    {"high surrogate", "\xED\xA0\x80", LUMETO_R LUMETO_R LUMETO_R},
    {"low surrogate", "\xED\xBF\xBF", LUMETO_R LUMETO_R LUMETO_R},
    {"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", LUMETO_R LUMETO_R LUMETO_R LUMETO_R LUMETO_R LUMETO_R},
    {"above U+10FFFF", "\xF4\x90\x80\x80", LUMETO_R LUMETO_R LUMETO_R LUMETO_R},
    {"lead F5", "\xF5\x80\x80\x80", LUMETO_R LUMETO_R LUMETO_R LUMETO_R},
    {"byte FF",
     "a\xFF"
     "b",
     "a" LUMETO_R "b"},
    {"stray continuation",
     "a\x80"
     "b",
     "a" LUMETO_R "b"},
    {"stray continuations", "\x80\xBF", LUMETO_R LUMETO_R},
    {"after a whole character", "\xC3\xA9\x80", "\xC3\xA9" LUMETO_R},
    // The standard's own example of maximal subparts.
    {"mixed",
     "a\xF1\x80\x80\xE1\x80\xC2"
     "b\x80"
     "c\x80\xBF"
     "d",
     "a" LUMETO_R LUMETO_R LUMETO_R "b" LUMETO_R "c" LUMETO_R LUMETO_R "d"},
};
#undef LUMETO_R

// The bytes as hex pairs, for failure messages.
inline std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace lumeto::testing

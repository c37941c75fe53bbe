#include "core/records/bug_report_results.h"

namespace lumeto {
namespace {

bool ascii_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool has_non_token_byte(std::string_view text) {
  for (unsigned char c : text) {
    if (ascii_alnum(c)) continue;
    if (c == '+' || c == '-' || c == '.' || c == '/' || c == '=' || c == '_') continue;
    return true;
  }
  return false;
}

// Every byte of a non-ASCII character is outside the allowed set, so a byte test answers the same
// as a character test.
bool has_non_id_char(std::string_view text) {
  for (unsigned char c : text) {
    if (ascii_alnum(c) || c == '-' || c == '.' || c == '_') continue;
    return true;
  }
  return false;
}

}  // namespace lumeto

/*
 * Checks the settings record's compact JSON and runs both character tests over one shared table of
 * texts.
 */
#include "core/records/bug_report_results.h"

#include <gtest/gtest.h>

namespace lumeto {
namespace {

TEST(BugReportResultsText, CompactRecord) {
  EXPECT_EQ(json::to_json(BugReportConfig{true, "support@example.com"}),
            R"({"endpoint":true,"supportEmail":"support@example.com"})");
}

// The plus, slash and equals signs separate the two tests: "a+b/c=d" passes as a token but not as
// an id. Empty text passes both.
TEST(BugReportChars, TokenAndIdTests) {
  struct Case {
    const char* text;
    bool non_token, non_id;
  } cases[] = {
      {"", false, false},  {"AZaz09", false, false}, {"a+b/c=d", false, true},    {"a-b.c_d", false, false},
      {"a b", true, true}, {"a:b", true, true},      {"caf\xC3\xA9", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_non_token_byte(c.text), c.non_token) << c.text;
    EXPECT_EQ(has_non_id_char(c.text), c.non_id) << c.text;
  }
}

}  // namespace
}  // namespace lumeto

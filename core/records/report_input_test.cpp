/*
 * Checks how JSON text becomes a ReportInput, from an object or from an array in field order, and
 * the exact sentence each bad input gives.
 */
#include <gtest/gtest.h>

#include "core/records/report_input.h"
#include "core/testing/json_read.h"

namespace lumeto {
namespace {

using testing::read_error;
using testing::read_ok;

TEST(ReportInputRead, FormsDefaultsAndErrors) {
  EXPECT_EQ(read_ok<ReportInput>(R"({"description":"x"})"), (ReportInput{"x", "", false, ""}));
  // The blank description passes unchanged and the unknown key `other` is skipped.
  EXPECT_EQ(read_ok<ReportInput>(R"({"description":" \n ","other":{}})"), (ReportInput{" \n ", "", false, ""}));
  EXPECT_EQ(read_ok<ReportInput>(R"(["d","s",true,"en"])"), (ReportInput{"d", "s", true, "en"}));
  // A short array is enough once the required first field is there; the other three keep their
  // defaults.
  EXPECT_EQ(read_ok<ReportInput>(R"(["d"])"), (ReportInput{"d", "", false, ""}));
  // Absent and null differ: a left-out `includeDiagnostics` becomes false, but null is an error.
  // An empty array fails because `description` has no default.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"steps":"s"})", "missing field `description`"},
      {"[]", "invalid length 0, expected struct ReportInput with 4 elements"},
      {R"(["d","s",true,"en",1])", "invalid length 5, expected fewer elements in array"},
      {R"({"description":null})", "invalid type: null, expected a string"},
      {R"({"description":"d","lang":1})", "invalid type: integer `1`, expected a string"},
      {R"({"description":"d","includeDiagnostics":null})", "invalid type: null, expected a boolean"},
      {R"({"description":"d","includeDiagnostics":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {"null", "invalid type: null, expected struct ReportInput"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<ReportInput>(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace lumeto

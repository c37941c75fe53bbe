/*
 * Pins the exact JSON text of the two update answers, key order included.
 */
#include "core/records/update_results.h"

#include <gtest/gtest.h>

#include <string>

namespace lumeto {
namespace {

// Empty strings must appear as "" and not as null, for the channel as well as for both notes.
TEST(UpdateResultsText, CompactRecords) {
  struct Case {
    std::string written, text;
  } cases[] = {
      {json::to_json(UpdateStatus{false, "", "0.1.0"}),
       R"({"configured":false,"channel":"","currentVersion":"0.1.0"})"},
      {json::to_json(UpdateInfo{"0.2.0", "stable", 31457280, "", ""}),
       R"({"version":"0.2.0","channel":"stable","size":31457280,"notesEn":"","notesTh":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.text);
}

}  // namespace
}  // namespace lumeto

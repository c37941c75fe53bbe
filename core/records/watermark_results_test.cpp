/*
 * Pins the exact JSON text of the watermark records and issue codes, comparing whole strings so
 * that a renamed key, a changed key order or an added blank fails.
 */
#include "core/records/watermark_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumeto {
namespace {

// An empty list has to come out as [] and an empty detail as an empty string, so neither turns
// into null or drops out of the answer.
TEST(WatermarkResultsText, CompactRecords) {
  struct Case {
    std::string written, text;
  } cases[] = {
      {json::to_json(LogoInfo{512, 256, true, {20480, 1700000000}}),
       R"({"width":512,"height":256,"hasAlpha":true,"fingerprint":{"size":20480,"mtime":1700000000}})"},
      {json::to_json(std::vector<WatermarkIssue>{{WatermarkIssueCode::logoMissing, true, ""}}),
       R"([{"code":"logoMissing","blocking":true,"detail":""}])"},
      {json::to_json(std::vector<WatermarkIssue>{}), "[]"},
      {json::to_json(FontListEntry{"noto-sans-thai", "Noto Sans Thai", true}),
       R"({"id":"noto-sans-thai","name":"Noto Sans Thai","thai":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.text);
}

// The page switches on these words; each code keeps its own.
TEST(WatermarkResultsText, EveryIssueCodeKeepsItsWord) {
  // The words are spelled out a second time here, so swapping two entries in the table of names,
  // which still compiles, fails.
  struct Case {
    WatermarkIssueCode code;
    std::string word;
  } cases[] = {
      {WatermarkIssueCode::fontError, "fontError"},
      {WatermarkIssueCode::unsupportedGlyph, "unsupportedGlyph"},
      {WatermarkIssueCode::textEmpty, "textEmpty"},
      {WatermarkIssueCode::logoMissing, "logoMissing"},
      {WatermarkIssueCode::logoUnreadable, "logoUnreadable"},
      {WatermarkIssueCode::logoChanged, "logoChanged"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_json(c.code), "\"" + c.word + "\"");
}

}  // namespace
}  // namespace lumeto

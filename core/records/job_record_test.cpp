/*
 * Pins the history file's text in both directions: what the writer produces, which older or newer
 * records the reader accepts, and the exact sentence and position it gives when it refuses a file.
 * One sample record and its pretty form serve as the base, and the refusal cases are mostly small
 * edits of that text.
 */
#include <gtest/gtest.h>

#include "core/records/job_record.h"
#include "core/testing/json_read.h"

namespace lumeto {
namespace {

// Values go by position in JobRecord's field order; the closing {} leaves reportPath empty.
const JobRecord kJob{3, 1700000000, 1700000012, 10, 9, 1, 0, 0, false, 11873, 52000000, 8100000, "D:\\out", {}};

// Indentation and line breaks inside the literal are compared too, so reformatting it breaks the
// tests. It ends at the bracket, without a line feed.
constexpr const char* kJobPretty = R"([
  {
    "id": 3,
    "startedAt": 1700000000,
    "finishedAt": 1700000012,
    "total": 10,
    "succeeded": 9,
    "failed": 1,
    "skipped": 0,
    "aborted": 0,
    "cancelled": false,
    "elapsedMs": 11873,
    "inputBytes": 52000000,
    "outputBytes": 8100000,
    "outDir": "D:\\out",
    "reportPath": null
  }
])";

TEST(JobHistoryText, CompactAndPretty) {
  EXPECT_EQ(write_history_pretty({kJob}), kJobPretty);
  EXPECT_EQ(json::to_json(std::vector<JobRecord>{kJob}),
            R"([{"id":3,"startedAt":1700000000,"finishedAt":1700000012,"total":10,"succeeded":9,"failed":1,)"
            R"("skipped":0,"aborted":0,"cancelled":false,"elapsedMs":11873,"inputBytes":52000000,)"
            R"("outputBytes":8100000,"outDir":"D:\\out","reportPath":null}])");
  EXPECT_EQ(write_history_pretty({}), "[]");
  EXPECT_EQ(json::to_json(std::vector<JobRecord>{}), "[]");

  JobRecord second = kJob;
  second.id = 4;
  second.reportPath = "/data/reports/job-4.txt";
  const std::string two = write_history_pretty({second, kJob});
  // Covers the seam between two records and shows that the writer keeps the given order, with the
  // newer id 4 first.
  EXPECT_NE(two.find("    \"reportPath\": \"/data/reports/job-4.txt\"\n  },\n  {\n    \"id\": 3,"), std::string::npos);
  auto back = read_history(two);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, (std::vector<JobRecord>{second, kJob}));
}

TEST(JobHistoryRead, OlderRecordsAndUnknownKeys) {
  // Written by an earlier version: no aborted, inputBytes or reportPath; a key from a later one.
  auto r = read_history(R"([{"outDir":"D:\\out","id":3,"startedAt":1700000000,"finishedAt":1700000012,"total":10,
    "succeeded":9,"failed":1,"skipped":0,"cancelled":false,"elapsedMs":11873,"outputBytes":8100000,
    "futureKey":{"a":[1,2]}}] )");
  ASSERT_TRUE(r.ok()) << r.error();
  // aborted is already 0 and reportPath already empty in kJob, so inputBytes is the one field to
  // reset to its default.
  JobRecord expected = kJob;
  expected.inputBytes = 0;
  EXPECT_EQ(*r, std::vector<JobRecord>{expected});
  // An unknown key is accepted but not kept, so reading and rewriting a history drops it.
  EXPECT_EQ(json::to_json(*r).find("futureKey"), std::string::npos);
  EXPECT_NE(json::to_json(*r).find(R"("aborted":0,)"), std::string::npos);
}

// One record given as the array of its values, the fields after `n` left out.
std::string first_values(size_t n) {
  // In JobRecord's field order; the reader also accepts a record as an array of values.
  const char* values[] = {"3", "1", "2", "10", "9", "1", "0", "0", "false", "5", "7", "8", "\"o\"", "null"};
  std::string out = "[";
  for (size_t i = 0; i < n; ++i) out.append(i ? "," : "").append(values[i]);
  return out + "]";
}

TEST(JobHistoryRead, RefusesTheWholeFile) {
  const std::string good = write_history_pretty({kJob});
  const std::string id3 = "\"id\": 3,";
  auto with_id = [&](const std::string& v) {
    std::string t = good;
    return t.replace(t.find(id3), id3.size(), "\"id\": " + v + ",");
  };
  // For short arrays the reported length counts defaulted fields as filled. Seven values stop
  // before aborted, which takes its default, so cancelled at index 8 is the first one missing:
  // length 8. Ten values likewise pass over inputBytes and give 11. reportPath has no such default
  // in this form, so thirteen values fail with length 13.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"\xEF\xBB\xBF" + good, "expected value at line 1 column 1"},
      {good + " x", "trailing characters at line 18 column 3"},
      {good + "[]", "trailing characters at line 18 column 2"},
      {with_id("3.0"), "invalid type: floating point `3.0`, expected u64 at line 3 column 13"},
      {with_id("-1"), "invalid value: integer `-1`, expected u64 at line 3 column 12"},
      {with_id("\"3\""), "invalid type: string \"3\", expected u64 at line 3 column 13"},
      {with_id("3, \"id\": 4"), "duplicate field `id` at line 3 column 17"},
      {R"([{"id":1,"startedAt":1,"finishedAt":1,"total":1,"succeeded":1,"failed":0,"skipped":0,)"
       R"("cancelled":false,"elapsedMs":1,"outputBytes":1}])",
       "missing field `outDir` at line 1 column 133"},
      {R"([{"startedAt":1}])", "missing field `id` at line 1 column 16"},
      {R"({"id":1})", "invalid type: map, expected a sequence at line 1 column 8"},
      {"[" + first_values(7) + "]", "invalid length 8, expected struct JobRecord with 14 elements at line 1 column 17"},
      {"[" + first_values(10) + "]",
       "invalid length 11, expected struct JobRecord with 14 elements at line 1 column 27"},
      {"[" + first_values(13) + "]",
       "invalid length 13, expected struct JobRecord with 14 elements at line 1 column 35"},
      {"[" + first_values(14).insert(first_values(14).size() - 1, ",1") + "]",
       "invalid length 15, expected fewer elements in array at line 1 column 42"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto r = read_history(c.text);
    // Stops at the first text wrongly accepted, since the next line needs an error to read.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  // The counterpart to the short and long arrays: exactly fourteen values are accepted, with null
  // for reportPath.
  auto full = read_history("[" + first_values(14) + "]");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->front().outDir, "o");
}

}  // namespace
}  // namespace lumeto

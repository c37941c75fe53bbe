// The export report's text, and where and how it is written.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/export_report.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using testing::TempDir;

// The id and start second are fixed because the report's file name is made from them.
ReportedJob job() {
  ReportedJob j;
  j.id = 7;
  j.started_at = 1700000000;
  j.out_dir = "/photos/out";
  return j;
}

ItemOutcome failure(uint64_t index, std::string input, std::optional<CoreErrorKind> kind, std::string error) {
  ItemOutcome o;
  o.index = index;
  o.input = std::move(input);
  o.errorKind = kind;
  o.error = std::move(error);
  return o;
}

TEST(ExportReport, TextHoldsCountsOptionsRecipeAndFailures) {
  // The counts differ from one another, so two swapped fields would show in the text, and they add
  // up: 3 + 1 + 6 = 10.
  BatchSummary s;
  s.total = 10;
  s.succeeded = 3;
  s.failed = 1;
  s.skipped = 6;
  s.cancelled = true;
  s.elapsedMs = 950;
  s.outputBytes = 12345;
  // One failure has a kind and a message, the other has neither, which covers both the Some(...)
  // and the None form.
  s.failures = {failure(2, "/in/b.jpg", CoreErrorKind::corrupt, "Image has zero size"),
                failure(7, "/in/h.png", std::nullopt, "")};
  const ReportedJob j = job();
  // The title's dash is spelled as its three UTF-8 bytes, so the comparison also checks the
  // encoding of the output.
  const std::string expected = std::string("RW Lumeto \xE2\x80\x94 export report\n") +
                               "Job: 7\nStarted (unix): 1700000000\nOutput folder: /photos/out\n"
                               "Total: 10  Succeeded: 3  Failed: 1  Not processed (cancelled): 6  Cancelled: true\n"
                               "Elapsed: 950 ms  Output size: 12345 bytes\n"
                               "\nOptions:\n" +
                               json::to_json(j.options, true) + "\n" + "\nEdit options (rename / compress):\n" +
                               json::to_json(j.edit, true) + "\n" +
                               "\nFailures:\n"
                               "  [2] /in/b.jpg\n      Some(Corrupt): Image has zero size\n"
                               "  [7] /in/h.png\n      None: \n";
  EXPECT_EQ(export_report_text(j, s), expected);

  const std::string none = export_report_text(j, BatchSummary{});
  EXPECT_TRUE(none.ends_with("\nFailures:\n  (none)\n")) << none;
  // The recipe shows every section, with its defaults when the job had none.
  for (const char* section : {"\"compress\": {", "\"rename\": {", "\"crop\": {", "\"watermark\": {", "\"enhance\": {",
                              "\"refine\": {", "\"autocenter\": {"})
    EXPECT_NE(none.find(section), std::string::npos) << section;
}

TEST(ExportReport, WrittenOncePerJobAndStartSecondIntoTheReportsFolder) {
  TempDir t;
  ReportedJob a = job(), b = job();
  // The same job id one second later must give a second file and not replace the first.
  b.started_at += 1;
  const auto pa = write_export_report(t.path(), a, BatchSummary{});
  const auto pb = write_export_report(t.path(), b, BatchSummary{});
  ASSERT_TRUE(pa && pb);
  EXPECT_EQ(*pa, t / "reports/job-7-1700000000.txt");
  EXPECT_EQ(*pb, t / "reports/job-7-1700000001.txt");
  EXPECT_EQ(testing::read_file(*pa), export_report_text(a, BatchSummary{}));
  // Nothing but the two reports: no temporary is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t / "reports"), {}), 2);

  // No folder can be created beneath a regular file, so the write fails at its first step and
  // returns none.
  const std::string blocked = t.put("file", "x");  // a file where the data folder should be
  EXPECT_FALSE(write_export_report(blocked, a, BatchSummary{}));
}

}  // namespace
}  // namespace lumeto

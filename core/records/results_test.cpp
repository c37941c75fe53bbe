/*
 * Pins the exact JSON text of the command answers, so a renamed, reordered or dropped key fails
 * here, and checks the two character tests of the bug report. Each test walks a table of cases,
 * and the JSON rows are already written out when the table is built.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/output/naming.h"
#include "core/records/results.h"

namespace lumeto {
namespace {

TEST(ResultsText, CompactRecords) {
  // JSON has no infinity, so the third `wmBox` number below must come out as null while its
  // neighbours stay numbers.
  const float inf = std::numeric_limits<float>::infinity();
  // The values follow the member order of PreviewEditResult, so moving a member there changes what
  // each one means here. The empty braces leave `refineNote` without a value.
  PreviewEditResult edit{"data:image/jpeg;base64,AA==", 4000, 3000, 1200, 900, 5000000, 81234, "jpg", 85, false,
                         std::array<float, 4>{0.75f, 0.5f, inf, 0.1f}, {}, "ac-no-object"};
  // Same record without quality and mark box: both keys must still be written, as null.
  PreviewEditResult png = edit;
  png.format = "png";
  png.qualityUsed.reset();
  png.wmBox.reset();
  RefineView empty{4000, 3000, 1024, 768, "data:image/jpeg;base64,AA==", {}, false, {}};
  // Filling both optionals shows them as values where `empty` shows null.
  RefineView saved = empty;
  saved.base = "data:image/png;base64,AA==";
  // The input has `ops` before `cursor`, but the expected text has `cursor` first, because a
  // generic value is written with its keys ascending.
  saved.ops = *json::parse_message(R"({"ops":[],"cursor":0})");
  // Two rows compare only the tail of the text, from a quoted key on. The quotes matter: a bare
  // `base` would already match inside `base64` of the image URL. The last AiStatus piece needs the
  // longer raw string delimiter, since `(built-in)` followed by a quote would end a plain one.
  struct Case {
    std::string written, text;
  } cases[] = {
      {json::to_json(PreviewImage{"data:image/png;base64,AA==", 10, 20, 10, 20}),
       R"({"dataUrl":"data:image/png;base64,AA==","srcWidth":10,"srcHeight":20,"outWidth":10,"outHeight":20})"},
      {json::to_json(edit),
       R"({"dataUrl":"data:image/jpeg;base64,AA==","srcWidth":4000,"srcHeight":3000,"outWidth":1200,"outHeight":900,)"
       R"("originalBytes":5000000,"encodedBytes":81234,"format":"jpg","qualityUsed":85,"targetMissed":false,)"
       R"("wmBox":[0.75,0.5,null,0.1],"refineNote":null,"autocenterNote":"ac-no-object"})"},
      {json::to_json(png).substr(json::to_json(png).find("\"format\"")),
       R"("format":"png","qualityUsed":null,"targetMissed":false,"wmBox":null,"refineNote":null,)"
       R"("autocenterNote":"ac-no-object"})"},
      {json::to_json(BatchEstimate{5, 40, 200000000, 12000000, 1}),
       R"({"sampled":5,"files":40,"inputBytes":200000000,"estimatedBytes":12000000,"missedInSample":1})"},
      {json::to_json(ProcessMemory{{}, 0, 2147483648}),
       R"({"rssBytes":null,"budgetInUse":0,"budgetTotal":2147483648})"},
      {json::to_json(LogoInfo{512, 256, true, {20480, 1700000000}}),
       R"({"width":512,"height":256,"hasAlpha":true,"fingerprint":{"size":20480,"mtime":1700000000}})"},
      {json::to_json(std::vector<WatermarkIssue>{{"logoMissing", true, ""}}),
       R"([{"code":"logoMissing","blocking":true,"detail":""}])"},
      {json::to_json(std::vector<WatermarkIssue>{}), "[]"},
      {json::to_json(FontListEntry{"noto-sans-thai", "Noto Sans Thai", true}),
       R"({"id":"noto-sans-thai","name":"Noto Sans Thai","thai":true})"},
      {json::to_json(std::vector<RefineMaskEntry>{{"/p/a.jpg", true}, {"/p/b.jpg", false}}),
       R"([{"path":"/p/a.jpg","hasMask":true},{"path":"/p/b.jpg","hasMask":false}])"},
      {json::to_json(empty),
       R"({"width":4000,"height":3000,"proxyW":1024,"proxyH":768,"image":"data:image/jpeg;base64,AA==",)"
       R"("base":null,"stale":false,"ops":null})"},
      {json::to_json(saved).substr(json::to_json(saved).find("\"base\"")),
       R"("base":"data:image/png;base64,AA==","stale":false,"ops":{"cursor":0,"ops":[]}})"},
      {json::to_json(MaskStats{640, 480, 0, 100}), R"({"width":640,"height":480,"removedPct":0.0,"keptPct":100.0})"},
      {json::to_json(UpdateStatus{false, "", "0.1.0"}),
       R"({"configured":false,"channel":"","currentVersion":"0.1.0"})"},
      {json::to_json(UpdateInfo{"0.2.0", "stable", 31457280, "", ""}),
       R"({"version":"0.2.0","channel":"stable","size":31457280,"notesEn":"","notesTh":""})"},
      {json::to_json(BugReportConfig{true, "support@example.com"}),
       R"({"endpoint":true,"supportEmail":"support@example.com"})"},
      {json::to_json(AiStatus{}),
       R"({"devBuild":false,"engine":"mediapipe-person","personOnly":true,"available":true,"reason":null,)"
       R"x("notice":"Person photos only. Model: Google MediaPipe Selfie Segmentation (Apache-2.0).",)x"
       R"x("modelLoaded":false,"provider":"CPU (built-in)","modelPath":null,"jobRunning":false})x"},
      {json::to_json(std::vector<RenamePlanEntry>{
           {0, "a.jpg", "a.jpg", {}}, {1, "b?.jpg", "b_.jpg", {RenameIssue::illegal, RenameIssue::exists}}}),
       R"([{"index":0,"oldName":"a.jpg","newName":"a.jpg","issues":[]},)"
       R"({"index":1,"oldName":"b?.jpg","newName":"b_.jpg","issues":["illegal","exists"]}])"},
  };
  // EXPECT_EQ does not stop the test, so one run shows every row that differs.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.text);
}

// The two tests differ on `+`, `/` and `=`: "a+b/c=d" holds only token bytes but is no plain id.
// Empty text has no offending character, so both answer false. The last row ends in a two-byte
// UTF-8 letter, which both count as outside their sets.
TEST(BugReportChars, TokenAndIdTests) {
  struct Case {
    const char* text;
    bool non_token, non_id;
  } cases[] = {
      {"", false, false},
      {"AZaz09", false, false},
      {"a+b/c=d", false, true},
      {"a-b.c_d", false, false},
      {"a b", true, true},
      {"a:b", true, true},
      {"caf\xC3\xA9", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_non_token_byte(c.text), c.non_token) << c.text;
    EXPECT_EQ(has_non_id_char(c.text), c.non_id) << c.text;
  }
}

}  // namespace
}  // namespace lumeto

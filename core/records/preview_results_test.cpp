/*
 * Writes one sample of each preview, estimate and memory record as compact JSON and compares the
 * whole text, so a renamed key, a changed key order or a dropped null fails the test.
 */
#include "core/records/preview_results.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace lumeto {
namespace {

TEST(PreviewResultsText, CompactRecords) {
  // Infinity has no JSON form; as the third wmBox element it must come out as null while its
  // neighbours stay numbers.
  const float inf = std::numeric_limits<float>::infinity();
  // Filled by position, so the values must follow the member order of PreviewEditResult; the empty
  // braces leave refineNote unset.
  PreviewEditResult edit{"data:image/jpeg;base64,AA==",
                         4000,
                         3000,
                         1200,
                         900,
                         5000000,
                         81234,
                         "jpg",
                         85,
                         false,
                         std::array<float, 4>{0.75f, 0.5f, inf, 0.1f},
                         {},
                         AutoCenterNote::no_object};
  PreviewEditResult png = edit;
  png.format = "png";
  // An emptied optional must keep its key: qualityUsed goes from 85 to null, and wmBox from an
  // array to a single null.
  png.qualityUsed.reset();
  png.wmBox.reset();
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
  };
  // EXPECT_EQ lets the remaining cases run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.text);
}

}  // namespace
}  // namespace lumeto

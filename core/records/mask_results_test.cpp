/*
 * Pins the compact text of the mask answers, with the optional parts of the editor's view both
 * absent and present.
 */
#include "core/records/mask_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumeto {
namespace {

TEST(MaskResultsText, CompactRecords) {
  RefineView empty{4000, 3000, 1024, 768, "data:image/jpeg;base64,AA==", {}, false, {}};
  // Only base and ops change from the first view, so the later row compares just the text from the
  // base key onward.
  RefineView saved = empty;
  saved.base = "data:image/png;base64,AA==";
  // The keys are given with ops first so that the expected text shows the generic value putting
  // cursor ahead of it.
  saved.ops = *json::parse_message(R"({"ops":[],"cursor":0})");
  struct Case {
    std::string written, text;
  } cases[] = {
      {json::to_json(std::vector<RefineMaskEntry>{{"/p/a.jpg", true}, {"/p/b.jpg", false}}),
       R"([{"path":"/p/a.jpg","hasMask":true},{"path":"/p/b.jpg","hasMask":false}])"},
      {json::to_json(empty),
       R"({"width":4000,"height":3000,"proxyW":1024,"proxyH":768,"image":"data:image/jpeg;base64,AA==",)"
       R"("base":null,"stale":false,"ops":null})"},
      {json::to_json(saved).substr(json::to_json(saved).find("\"base\"")),
       R"("base":"data:image/png;base64,AA==","stale":false,"ops":{"cursor":0,"ops":[]}})"},
      {json::to_json(MaskStats{640, 480, 0, 100}), R"({"width":640,"height":480,"removedPct":0.0,"keptPct":100.0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.text);
}

}  // namespace
}  // namespace lumeto

/*
 * Pins the exact JSON of a default AiStatus, key order and nulls included, so changing a default,
 * renaming a key or reordering the fields fails here.
 */
#include "core/records/ai_results.h"

#include <gtest/gtest.h>

namespace lumeto {
namespace {

TEST(AiResultsText, CompactRecord) {
  EXPECT_EQ(json::to_json(AiStatus{}),
            R"({"devBuild":false,"engine":"mediapipe-person","personOnly":true,"available":true,"reason":null,)"
            R"x("notice":"Person photos only. Model: Google MediaPipe Selfie Segmentation (Apache-2.0).",)x"
            R"x("modelLoaded":false,"provider":"CPU (built-in)","modelPath":null,"jobRunning":false})x");
}

}  // namespace
}  // namespace lumeto

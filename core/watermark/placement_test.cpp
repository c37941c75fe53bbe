/*
 * Checks both placement functions against positions worked out by hand. Single marks are tested
 * through a table of anchors, margins and custom centres. Tiled marks are compared as whole lists,
 * so order counts as well as position, and then by their number, step and overlap where a full
 * list would be too long.
 */
#include "core/watermark/placement.h"

#include <gtest/gtest.h>

namespace lumeto {
namespace {

using P = MarkPosition;
using Custom = std::optional<std::array<float, 2>>;

TEST(WatermarkPlacement, AnchorsMarginsAndCustomCentres) {
  struct Row {
    const char* name;
    uint32_t W, H, mw, mh;
    Anchor anchor;
    uint32_t margin;
    Custom custom;
    P want;
  };
  // For the bottom right, 100 - 5 - 20 is 75 and 100 - 5 - 10 is 85. A margin of 80 is cut to 49,
  // giving 31 and 41; two such margins plus the mark exceed 100, so only the picture's edges limit
  // it. Custom (1, 1) asks for 90 and 95 and is pulled back to 75 and 85.
  const Row rows[] = {
      {"bottomRight", 100, 100, 20, 10, Anchor::bottomRight, 5, {}, {75, 85}},
      {"center", 100, 100, 20, 10, Anchor::center, 5, {}, {40, 45}},
      {"topLeft", 100, 100, 20, 10, Anchor::topLeft, 5, {}, {5, 5}},
      {"top", 100, 100, 20, 10, Anchor::top, 5, {}, {40, 5}},
      {"left", 100, 100, 20, 10, Anchor::left, 5, {}, {5, 45}},
      {"margin 80 is 49 and no longer fits", 100, 100, 20, 10, Anchor::bottomRight, 80, {}, {31, 41}},
      {"custom (1, 1) clamped into the margins", 100, 100, 20, 10, Anchor::topLeft, 5, Custom{{1.0f, 1.0f}}, {75, 85}},
      {"custom (-0.3, 2) read as (0, 1)", 100, 100, 20, 10, Anchor::center, 5, Custom{{-0.3f, 2.0f}}, {5, 85}},
      {"wider than the picture", 100, 100, 120, 10, Anchor::topLeft, 5, {}, {-10, 5}},
      {"one pixel wider", 100, 100, 101, 10, Anchor::bottomRight, 5, {}, {0, 85}},
      {"anchor number beyond 8", 100, 100, 20, 10, Anchor(12), 5, {}, {75, 85}},
      {"empty picture", 0, 0, 20, 10, Anchor::bottomRight, 5, {}, {-10, -5}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(anchor_position(r.W, r.H, r.mw, r.mh, r.anchor, r.margin, r.custom), r.want) << r.name;
  }
}

// A 20-pixel mark at 50 percent spacing has a step of 30. The centred tile sits at 40, so its
// neighbours are at 10 and 70.
TEST(WatermarkPlacement, TilesWorkedExamples) {
  EXPECT_EQ(tile_positions(100, 100, 20, 20, false, 50),
            (std::vector<P>{{10, 10}, {40, 10}, {70, 10}, {10, 40}, {40, 40}, {70, 40}, {10, 70}, {40, 70}, {70, 70}}));
  // The centre row at 40 stays in place and the rows next to it move right by half a step, 15.
  // This brings the column at -20 to -5, where it becomes partly visible.
  EXPECT_EQ(tile_positions(100, 100, 20, 20, true, 50), (std::vector<P>{{-5, 10},
                                                                        {25, 10},
                                                                        {55, 10},
                                                                        {85, 10},
                                                                        {10, 40},
                                                                        {40, 40},
                                                                        {70, 40},
                                                                        {-5, 70},
                                                                        {25, 70},
                                                                        {55, 70},
                                                                        {85, 70}}));
  // The step is 145 and the centred tile starts at -45; the next ones, at -190 and 100, miss the
  // picture.
  EXPECT_EQ(tile_positions(10, 10, 100, 100, false, 45), (std::vector<P>{{-45, -45}}));
}

TEST(WatermarkPlacement, TileBudgetAndSpacing) {
  const auto many = tile_positions(10000, 10000, 1, 1, false, 0);
  // The widened step of 59 leaves 169 visible columns and as many rows, and 169 * 169 is 28561.
  EXPECT_EQ(many.size(), 28561u);
  EXPECT_EQ(many[1].x - many[0].x, 59);
  EXPECT_LE(tile_positions(60000, 60000, 1, 1, true, 0).size(), MAX_TILE_SLOTS);
  struct Row {
    float spacing;
    int32_t step;
  };
  // Spacing 200 is clamped to 150, so both give 20 + 30; NaN falls back to 45 percent, 20 + 9.
  for (const Row r : {Row{200, 50}, Row{150, 50}, Row{0, 20}, Row{std::numeric_limits<float>::quiet_NaN(), 29}}) {
    const auto p = tile_positions(200, 200, 20, 20, false, r.spacing);
    // Stops the test before the first two entries are read. They lie in the same row, so their x
    // difference is the column step.
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[1].x - p[0].x, r.step) << r.spacing;
  }
  // Uneven sizes with staggering: every tile must share at least one pixel with the picture.
  for (const auto& p : tile_positions(333, 101, 40, 17, true, 13)) {
    EXPECT_TRUE(p.x < 333 && p.x + 40 > 0 && p.y < 101 && p.y + 17 > 0);
  }
}

}  // namespace
}  // namespace lumeto

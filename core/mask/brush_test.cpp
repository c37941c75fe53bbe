#include "core/mask/brush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/value.h"
#include "core/testing/brush_fixture.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

std::vector<uint8_t> filled(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

// One stroke painted over a mask of `w` x `h` filled with `start`.
std::vector<uint8_t> painted(uint32_t w, uint32_t h, const std::vector<uint8_t>& start,
                             const std::vector<Stroke>& strokes) {
  auto engine = mask_engine_new(w, h, start);
  if (!engine) return {};
  for (const Stroke& s : strokes) EXPECT_TRUE(apply_stroke(*engine, s).ok());
  return engine->work;
}

TEST(Brush, WorkedExamplesOfTheFormula) {
  // Size 40, softness 0.3: R = 20.5, F = 6.5. Dots on row 0 of a one-row mask; the pixel's centre
  // lies `distance` px to the right of the dot.
  struct Case {
    double dot_x;
    uint32_t pixel;
    BrushMode mode;
    uint8_t from, to;
  };
  const Case cases[] = {
      {0.5, 18, BrushMode::erase, 255, 171},                                         // 18 px: coverage 84
      {0.5, 18, BrushMode::restore, 0, 84},  {0.5, 14, BrushMode::erase, 255, 0},    // 14 px and closer: full coverage
      {0.5, 3, BrushMode::erase, 255, 0},    {0.1, 20, BrushMode::erase, 255, 255},  // 20.4 px: coverage 0
      {0.5, 21, BrushMode::erase, 255, 255},                                         // outside the radius
  };
  for (const Case& c : cases) {
    auto mask = painted(64, 1, filled(64, c.from), {Stroke{c.mode, 40, 0.3, {c.dot_x, 0.5}}});
    EXPECT_EQ(mask[c.pixel], c.to) << c.dot_x << " " << c.pixel;
  }
  // Two strokes: each starts from the last; 255 -> 171 -> round(171 * 171 / 255) = 115.
  const Stroke once{BrushMode::erase, 40, 0.3, {0.5, 0.5}};
  EXPECT_EQ(painted(64, 1, filled(64, 255), {once, once})[18], 115);
  // Softness 0, size 10: R = 5.5, F = 1; within R - 1 full, the outer ring half covered.
  auto hard = painted(21, 21, filled(441, 255), {Stroke{BrushMode::erase, 10, 0, {10.5, 10.5}}});
  EXPECT_EQ(hard[10 * 21 + 14], 0);    // 4 px
  EXPECT_EQ(hard[10 * 21 + 15], 127);  // 5 px: v = 0.5, coverage 128
  EXPECT_EQ(hard[10 * 21 + 16], 255);  // 6 px
}

TEST(Brush, DotIsADiscAndAPathOverItselfCountsOnce) {
  const std::vector<uint8_t> white = filled(41 * 41, 255);
  auto dot = painted(41, 41, white, {Stroke{BrushMode::erase, 16, 0.5, {20.5, 20.5}}});
  for (uint32_t y = 0; y < 41; ++y) {
    for (uint32_t x = 0; x < 41; ++x) {
      const double d = std::hypot(x + 0.5 - 20.5, y + 0.5 - 20.5);
      const uint8_t v = dot[y * 41 + x];
      if (d >= 8.5) {
        EXPECT_EQ(v, 255) << x << "," << y;
      }
      if (d <= 4) {
        EXPECT_EQ(v, 0) << x << "," << y;
      }
      EXPECT_EQ(v, dot[(40 - y) * 41 + (40 - x)]);  // symmetric about the centre
      EXPECT_EQ(v, dot[x * 41 + y]);
    }
  }
  const Stroke there{BrushMode::erase, 12, 0.7, {3.5, 20.5, 37.5, 20.5}};
  const Stroke back_and_forth{BrushMode::erase, 12, 0.7, {3.5, 20.5, 37.5, 20.5, 3.5, 20.5, 37.5, 20.5}};
  const Stroke crossing{BrushMode::erase, 12, 0.7, {3.5, 20.5, 37.5, 20.5, 20.5, 3.5, 20.5, 37.5}};
  const Stroke cross_parts[] = {{BrushMode::erase, 12, 0.7, {3.5, 20.5, 37.5, 20.5}},
                                {BrushMode::erase, 12, 0.7, {37.5, 20.5, 20.5, 3.5, 20.5, 37.5}}};
  EXPECT_EQ(painted(41, 41, white, {back_and_forth}), painted(41, 41, white, {there}));
  // Where the two arms cross, one stroke changes a pixel once; two strokes would change it twice.
  auto one = painted(41, 41, white, {crossing});
  auto two = painted(41, 41, white, {cross_parts[0], cross_parts[1]});
  const size_t near_cross = 15 * 41 + 15;
  EXPECT_LT(two[near_cross], one[near_cross]);
}

TEST(Brush, PointsModesAndResets) {
  std::vector<uint8_t> start(32 * 8);
  for (size_t i = 0; i < start.size(); ++i) start[i] = uint8_t(i * 7);
  const auto with = [&](std::vector<double> pts) {
    return painted(32, 8, start, {Stroke{BrushMode::erase, 5, 0.2, std::move(pts)}});
  };
  // An odd last number is ignored; a NaN point is skipped and the next joins the one before.
  EXPECT_EQ(with({4.5, 4.5, 20}), with({4.5, 4.5}));
  EXPECT_EQ(with({4.5, 4.5, NaN, 2, 20.5, 4.5}), with({4.5, 4.5, 20.5, 4.5}));
  EXPECT_EQ(with({4.5, Inf, 4.5, 4.5}), with({4.5, 4.5}));
  EXPECT_EQ(with({}), start);
  EXPECT_EQ(with({NaN, NaN}), start);
  // Far outside the mask, or a brush larger than it: only what lies inside is painted.
  EXPECT_EQ(with({-100, -100, -50, -60}), start);
  EXPECT_EQ(with({1e300, 1e300, -1e300, 4}), with({1e300, 1e300, -1e300, 4}));
  EXPECT_EQ(painted(32, 8, start, {Stroke{BrushMode::erase, 1e30, 0, {16, 4}}}), filled(start.size(), 0));

  // Revert: back to the starting value exactly under full coverage, no change where equal.
  auto engine = *mask_engine_new(32, 8, start);
  EXPECT_TRUE(apply_stroke(engine, Stroke{BrushMode::revert, 9, 0.5, {16, 4}}).ok());
  EXPECT_EQ(engine.work, start);
  EXPECT_TRUE(apply_stroke(engine, Stroke{BrushMode::erase, 60, 0, {16, 4}}).ok());
  EXPECT_EQ(engine.work, filled(start.size(), 0));
  EXPECT_TRUE(apply_stroke(engine, Stroke{BrushMode::revert, 60, 0, {16, 4}}).ok());
  EXPECT_EQ(engine.work, start);
  EXPECT_TRUE(apply_stroke(engine, Stroke{BrushMode::restore, 60, 0, {16, 4}}).ok());
  apply_reset(engine);
  EXPECT_EQ(engine.work, start);
  EXPECT_TRUE(apply_stroke(engine, Stroke{BrushMode::erase, 3, 0, {0.5, 0.5}}).ok());
  EXPECT_EQ(engine.work[0], 0);
  EXPECT_EQ(engine.work[40], start[40]);

  // Sizes: below 1, NaN or infinite refuse the stroke and leave the mask.
  for (double bad : {0.99, 0.0, -3.0, NaN, Inf}) {
    auto e = *mask_engine_new(32, 8, start);
    auto r = apply_stroke(e, Stroke{BrushMode::erase, bad, 0, {4, 4}});
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "size must be >= 1");
    EXPECT_EQ(e.work, start);
  }
  // Softness out of range is clamped; not finite counts as 0.
  EXPECT_EQ(painted(32, 8, start, {Stroke{BrushMode::erase, 7, 5, {9, 4}}}),
            painted(32, 8, start, {Stroke{BrushMode::erase, 7, 1, {9, 4}}}));
  EXPECT_EQ(painted(32, 8, start, {Stroke{BrushMode::erase, 7, NaN, {9, 4}}}),
            painted(32, 8, start, {Stroke{BrushMode::erase, 7, -2, {9, 4}}}));
}

TEST(Brush, ModesEnginesAndRebuildErrors) {
  EXPECT_EQ(*parse_brush_mode("erase"), BrushMode::erase);
  EXPECT_EQ(*parse_brush_mode("restore"), BrushMode::restore);
  EXPECT_EQ(*parse_brush_mode("revert"), BrushMode::revert);
  for (const char* bad : {"Erase", "", "erase ", "paint"}) {
    EXPECT_EQ(parse_brush_mode(bad).error(), core_error(CoreErrorKind::invalidOptions, "unknown brush mode")) << bad;
  }
  EXPECT_FALSE(mask_engine_new(0, 4, {}));
  EXPECT_FALSE(mask_engine_new(2, 2, filled(3, 0)));
  EXPECT_FALSE(mask_engine_new(2, 2, filled(5, 0)));
  EXPECT_FALSE(mask_engine_new(65536, 65536, filled(1, 0)));
  EXPECT_TRUE(mask_engine_new(2, 2, filled(4, 0)));

  const auto start = filled(16 * 16, 255);
  const auto err = [](const char* m) { return core_error(CoreErrorKind::invalidOptions, m); };
  const StrokeOp erase{"erase", 6, 0.5, {8, 8}};
  struct Case {
    const char* name;
    std::vector<OpDto> ops;
    uint64_t cursor;
    std::optional<CoreError> error;
  };
  const Case cases[] = {
      {"unknown mode past the cursor", {erase, StrokeOp{"Erase", 6, 0.5, {}}}, 1, err("unknown brush mode")},
      {"small size past the cursor", {erase, StrokeOp{"erase", 0.5, 0, {1, 1}}}, 1, std::nullopt},
      {"small size within the cursor",
       {erase, StrokeOp{"erase", 0.5, 0, {1, 1}}},
       2,
       err("invalid stroke: size must be >= 1")},
      {"cursor past the list", {erase}, 99, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = rebuild_mask(16, 16, start, c.ops, c.cursor);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
      EXPECT_EQ(*r, painted(16, 16, start, {Stroke{BrushMode::erase, 6, 0.5, {8, 8}}})) << c.name;
    }
  }
  EXPECT_EQ(rebuild_mask(16, 16, filled(10, 0), {}, 0).error(), err("mask size does not match image"));
  EXPECT_EQ(rebuild_mask(0, 16, {}, {}, 0).error(), err("mask size does not match image"));
  EXPECT_EQ(*rebuild_mask(16, 16, start, {}, 0), start);
  // A reset brings back the starting mask; later strokes start from it.
  auto reset = rebuild_mask(16, 16, start, {erase, ResetOp{}, StrokeOp{"erase", 2, 0, {1, 1}}}, 3);
  EXPECT_EQ(*reset, painted(16, 16, start, {Stroke{BrushMode::erase, 2, 0, {1, 1}}}));
}

TEST(Brush, ReplayScalesStrokesWithASizeOfAtLeastOne) {
  const auto start = filled(20 * 20, 255);
  const std::vector<BrushOp> ops{Stroke{BrushMode::erase, 1, 0, {4, 4, 10, 8}},
                                 Stroke{BrushMode::erase, 10, 0.5, {30, 30}}};
  auto half = replay_strokes(20, 20, start, ops, 2, 0.5);
  ASSERT_TRUE(half.ok());
  EXPECT_EQ(*half, painted(20, 20, start,
                           {Stroke{BrushMode::erase, 1, 0, {2, 2, 5, 4}}, Stroke{BrushMode::erase, 5, 0.5, {15, 15}}}));
  // A size that is not a number becomes 1 when scaled; at scale 1 it fails the replay.
  const std::vector<BrushOp> nan_size{Stroke{BrushMode::erase, NaN, 0, {4, 4}}};
  EXPECT_EQ(*replay_strokes(20, 20, start, nan_size, 1, 2),
            painted(20, 20, start, {Stroke{BrushMode::erase, 1, 0, {8, 8}}}));
  EXPECT_EQ(replay_strokes(20, 20, start, nan_size, 1, 1).error(), std::optional<std::string>("size must be >= 1"));
  EXPECT_EQ(replay_strokes(20, 21, start, nan_size, 1, 1).error(), std::nullopt);
  EXPECT_EQ(*replay_strokes(20, 20, start, ops, 0, 3), start);
}

// The fixture the page's editor is checked against as well: same operations, same bytes.
TEST(Brush, SharedReplayFixture) {
  const testing::BrushFixture f = testing::read_brush_fixture(LUMETO_SHARED_FIXTURES);
  ASSERT_GT(f.width, 0u);
  auto ops = json::read_value<std::vector<OpDto>>(f.ops);
  ASSERT_TRUE(ops.ok()) << ops.error().message;
  auto mask = rebuild_mask(f.width, f.height, f.start, *ops, f.cursor);
  ASSERT_TRUE(mask.ok()) << mask.error().message;
  EXPECT_EQ(testing::fnv1a64_hex(*mask), f.digest);
}

}  // namespace
}  // namespace lumeto

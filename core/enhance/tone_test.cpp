/*
 * Checks the numeric base that enhancement rests on: saturating conversions, the sRGB tables, tone
 * parameters and curves, per-pixel mapping and the separable blur. The tone cases follow the order
 * of real use, where parameters are clamped, built into a stage and then applied to byte triples.
 * Expected values are exact where the code promises them and have small tolerances where table
 * interpolation or float sums come in. The blur is compared with a plain reference loop written
 * out in the test.
 */
#include "core/enhance/tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/enhance/convolve.h"
#include "core/base/saturate.h"

namespace lumeto {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Saturate, ConversionsNeverOverflow) {
  struct Case {
    double in;
    int64_t u8, u32, i64;
  };
  // NaN becomes 0 for each type, and values out of range stop at the nearest end. 255.9 gives 255
  // in the wide types too, so saturate_cast truncates; rounding is left to the functions checked
  // below.
  const Case cases[] = {
      {kNaN, 0, 0, 0},
      {-1.0, 0, 0, -1},
      {255.9, 255, 255, 255},
      {300.0, 255, 300, 300},
      {1e30, 255, 4294967295, INT64_MAX},
      {-kInf, 0, 0, INT64_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saturate_cast<uint8_t>(c.in), c.u8) << c.in;
    EXPECT_EQ(saturate_cast<uint32_t>(c.in), c.u32) << c.in;
    EXPECT_EQ(saturate_cast<int64_t>(c.in), c.i64) << c.in;
  }
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Rounding to even would give 2 and
  // -2.
  EXPECT_EQ(saturate_round<uint32_t>(2.5), 3u);
  EXPECT_EQ(saturate_round<int64_t>(-2.5), -3);
  const std::pair<float, int> bytes[] = {{kNaN, 0}, {-3.f, 0}, {0.49f, 0}, {0.5f, 1}, {254.5f, 255}, {1e9f, 255}};
  for (auto [in, out] : bytes) EXPECT_EQ(byte_from_float(in), out) << in;
}

TEST(ToneTables, MatchTheFormulasAtTheirEnds) {
  const ToneTables& t = tone_tables();
  EXPECT_EQ(&t, &tone_tables());  // built once
  EXPECT_EQ(t.linear_to_srgb.size(), 16384u);
  EXPECT_EQ(t.srgb_to_linear.size(), 4096u);
  EXPECT_EQ(t.srgb_to_linear_8[0], 0.0f);
  EXPECT_FLOAT_EQ(t.srgb_to_linear_8[255], 1.0f);
  EXPECT_NEAR(t.srgb_to_linear_8[128], 0.2158605f, 1e-6f);
  // Encoding the decoded value of byte 128 must lead back to 128/255; the tolerance allows for
  // interpolation between table entries.
  EXPECT_NEAR(table_lookup(t.linear_to_srgb, 0.2158605f), 128.0f / 255.0f, 1e-4f);
  EXPECT_EQ(table_lookup(t.linear_to_srgb, kNaN), 0.0f);
  // The input 7 is clamped to 1, which gives position 16383. The index is held at 16382 so that a
  // next entry exists, and the fraction of 1 then lands on the last entry.
  EXPECT_FLOAT_EQ(table_lookup(t.linear_to_srgb, 7.0f), t.linear_to_srgb.back());
}

TEST(ToneParams, ClampRules) {
  struct Case {
    ToneParams in, out;
  };
  // Fields run exposure, shadows, highlights, brightness, contrast, saturation, black, white.
  // Infinity falls back to the default like NaN instead of clamping to the end, so infinite
  // brightness gives 0. White is kept at least 0.1 above black: black 0.9 clamps to 0.5, and white
  // 0.1 is then raised to 0.6.
  const Case cases[] = {
      {{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}, {}},
      {{9, -2, 2, kInf, -kInf, 5, 0.9f, 0.1f}, {3, -1, 1, 0, 0, 1, 0.5f, 0.6f}},
      {{0, 0, 0, 0, 0, 0, 0.45f, 0.5f}, {0, 0, 0, 0, 0, 0, 0.45f, 0.55f}},
      {{0, 0, 0, 0, 0, 0, 0.2f, 0.7f}, {0, 0, 0, 0, 0, 0, 0.2f, 0.7f}},
  };
  for (const Case& c : cases) {
    const ToneParams o = clamp_tone_params(c.in);
    EXPECT_EQ(o.exposure, c.out.exposure);
    EXPECT_EQ(o.saturation, c.out.saturation);
    EXPECT_EQ(o.shadows, c.out.shadows);
    EXPECT_EQ(o.brightness, c.out.brightness);
    EXPECT_FLOAT_EQ(o.black, c.out.black);
    EXPECT_FLOAT_EQ(o.white, c.out.white);
  }
}

TEST(ToneStage, CurveOnlyWhenSomethingButSaturationMoves) {
  ToneParams sat;
  sat.saturation = 0.5f;
  // Saturation is held in its own field of the stage and needs no curve, so the curve can stay
  // empty.
  EXPECT_TRUE(build_tone_stage(sat).curve.empty());
  ToneParams b;
  b.brightness = 0.3f;
  const ToneStage st = build_tone_stage(b);
  ASSERT_EQ(st.curve.size(), kToneCurvePoints);
  // Brightness bends the middle of the curve but must leave black and white in place.
  EXPECT_EQ(st.curve.front(), 0.0f);
  EXPECT_FLOAT_EQ(st.curve.back(), 1.0f);
  for (float x : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f}) EXPECT_EQ(tone_curve_at(ToneParams{}, x), x);
  // Each control moves mid-grey the way its name says.
  struct Case {
    ToneParams p;
    bool up;
  };
  // The values are positional, so the first case is shadows at 0.8 and the last is a black point
  // of 0.2 with white at 1. That last one darkens 0.3 because the range now starts at 0.2.
  const Case cases[] = {{{0, 0.8f}, true},
                        {{0, 0, -0.8f}, false},
                        {{0, 0, 0, 0.5f}, true},
                        {{0, 0, 0, -0.5f}, false},
                        {{0, 0, 0, 0, 0, 0, 0.2f, 1}, false}};
  for (const Case& c : cases) EXPECT_EQ(tone_curve_at(c.p, 0.3f) > 0.3f, c.up);
  ToneParams hi;
  hi.highlights = -0.8f;
  EXPECT_LT(tone_curve_at(hi, 0.9f), 0.9f);
}

// Builds the stage straight from the parameters without clamp_tone_params, so callers must pass
// values already in range.
std::array<float, 3> map_one(const ToneParams& p, uint8_t r, uint8_t g, uint8_t b) {
  const ToneStage st[] = {build_tone_stage(p)};
  return tone_map_pixel(st, r, g, b);
}

TEST(ToneMapPixel, ColourCases) {
  // An empty stage list hands the bytes back.
  EXPECT_EQ(tone_map_pixel({}, 1, 2, 3), (std::array<float, 3>{1, 2, 3}));
  ToneParams sat_up, sat_down, expo;
  sat_up.saturation = 1;
  sat_down.saturation = -1;
  // Three stops multiply linear light by 8. Byte 200 decodes to about 0.578, so the red below
  // reaches about 4.6, far above the limit of 1.
  expo.exposure = 3;
  // A grey has no colour difference to amplify, so full saturation must leave it grey and at its
  // level. The three channels must match exactly; only their level has a tolerance.
  for (uint8_t v : std::to_array<uint8_t>({0, 77, 128, 255})) {
    const auto g = map_one(sat_up, v, v, v);
    EXPECT_EQ(g[0], g[1]);
    EXPECT_EQ(g[1], g[2]);
    EXPECT_NEAR(g[0], v, 0.05f);
  }
  const auto grey = map_one(sat_down, 200, 40, 90);
  EXPECT_NEAR(grey[0], grey[1], 0.01f);
  EXPECT_NEAR(grey[1], grey[2], 0.01f);
  // A saturated red pushed three stops clips toward white along its own hue, not channel by channel.
  const auto red = map_one(expo, 200, 0, 0);
  EXPECT_EQ(byte_from_float(red[0]), 255);
  EXPECT_EQ(red[1], red[2]);
  EXPECT_GT(red[1], 0.0f);
  EXPECT_LT(red[1], red[0]);
}

TEST(Convolve, KernelsAndEdges) {
  struct Case {
    float sigma;
    size_t taps;
  };
  // The kernel reaches about three sigma to each side of a centre tap. Sigma 1 gives 3 + 1 + 3 = 7
  // taps, and sigma 4 gives 12 + 1 + 12 = 25.
  for (const Case c : {Case{0.3f, 3}, Case{1.0f, 7}, Case{3.0f, 19}, Case{4.0f, 25}}) {
    const auto k = gaussian_kernel(c.sigma);
    ASSERT_EQ(k.size(), c.taps);
    float sum = 0;
    for (float v : k) sum += v;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    EXPECT_EQ(k.front(), k.back());
  }
  EXPECT_TRUE(separable_convolve({}, 0, 5, gaussian_kernel(1)).value().empty());
  // Edges repeat the border sample: a constant plane stays constant to rounding, and a 1x1 plane too.
  const std::vector<float> flat(6 * 4, 0.25f);
  const std::vector<float> blurred = separable_convolve(flat, 6, 4, gaussian_kernel(2)).value();
  for (float v : blurred) EXPECT_NEAR(v, 0.25f, 1e-6f);
  EXPECT_NEAR(separable_convolve({0.5f}, 1, 1, gaussian_kernel(3)).value()[0], 0.5f, 1e-6f);
  // The blocked loops give exactly what the plain per-pixel sum gives, borders and tails included.
  const uint32_t w = 37, h = 13;
  std::vector<float> noise(w * h);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = float((i * 7919) % 1000) / 999.0f;
  const auto k = gaussian_kernel(1.7f);
  const int half = int(k.size() / 2);
  auto at = [](const std::vector<float>& p, uint32_t pw, int x, int y) { return p[size_t(y) * pw + size_t(x)]; };
  // The reference filters rows into mid first and columns second, adding taps from first to last.
  // Float addition depends on order, so the exact comparison below holds only while
  // separable_convolve sums in the same sequence.
  std::vector<float> mid(w * h), ref(w * h);
  for (int y = 0; y < int(h); ++y)
    for (int x = 0; x < int(w); ++x) {
      float s = 0;
      for (int i = 0; i < int(k.size()); ++i)
        s += k[size_t(i)] * at(noise, w, std::clamp(x + i - half, 0, int(w) - 1), y);
      mid[size_t(y) * w + size_t(x)] = s;
    }
  for (int y = 0; y < int(h); ++y)
    for (int x = 0; x < int(w); ++x) {
      float s = 0;
      for (int i = 0; i < int(k.size()); ++i)
        s += k[size_t(i)] * at(mid, w, x, std::clamp(y + i - half, 0, int(h) - 1));
      ref[size_t(y) * w + size_t(x)] = s;
    }
  EXPECT_EQ(separable_convolve(noise, w, h, k).value(), ref);
  // A single spike spreads symmetrically and keeps its mass.
  std::vector<float> spike(9 * 9, 0.0f);
  // The spike sits four samples from each border, beyond the reach of sigma 0.8, so no weight is
  // cut off or repeated at an edge and the total must stay 1.
  spike[4 * 9 + 4] = 1.0f;
  const auto out = separable_convolve(spike, 9, 9, gaussian_kernel(0.8f)).value();
  float mass = 0;
  for (float v : out) mass += v;
  EXPECT_NEAR(mass, 1.0f, 1e-5f);
  EXPECT_EQ(out[4 * 9 + 3], out[4 * 9 + 5]);
  // A neighbour above and a neighbour to the left must match because both passes use the same
  // kernel.
  EXPECT_EQ(out[3 * 9 + 4], out[4 * 9 + 3]);
}

}  // namespace
}  // namespace lumeto

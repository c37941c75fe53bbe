#include "core/enhance/autoadjust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lumeto {
namespace {

std::vector<uint8_t> grey_picture(uint32_t w, uint32_t h, uint8_t (*value)(uint32_t, uint32_t)) {
  std::vector<uint8_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px[size_t(y) * w + x] = value(x, y);
  return px;
}

TEST(ToneStats, MeasuresWeightsAndEmptyPictures) {
  // Half black, half white.
  const auto px = grey_picture(100, 100, [](uint32_t x, uint32_t) -> uint8_t { return x < 50 ? 0 : 255; });
  const ToneStats s = tone_stats(px.data(), px.size(), 100, 100, 1);
  EXPECT_EQ(s.samples, 10000);
  EXPECT_EQ(s.p_low, 0);
  EXPECT_EQ(s.median, 0);
  EXPECT_EQ(s.p_high, 1);
  EXPECT_FLOAT_EQ(s.near_white, 0.5f);
  EXPECT_FLOAT_EQ(s.dark, 0.5f);
  EXPECT_FLOAT_EQ(s.spread, 0.5f);
  EXPECT_EQ(s.chroma, 0);

  // Transparent samples weigh nothing; translucent ones by their alpha.
  const std::vector<uint8_t> ga = {10, 0, 200, 255, 200, 51, 90, 0};
  const ToneStats w = tone_stats(ga.data(), ga.size(), 4, 1, 2);
  EXPECT_FLOAT_EQ(w.samples, 1.2f);
  EXPECT_FLOAT_EQ(w.median, 200.0f / 255.0f);

  // A large picture is sampled on a grid of about 262,144 points.
  std::vector<uint8_t> big(1024 * 1024, 128);
  EXPECT_EQ(tone_stats(big.data(), big.size(), 1024, 1024, 1).samples, 512 * 512);

  EXPECT_EQ(tone_stats(px.data(), px.size() - 1, 100, 100, 1).samples, 0);  // short buffer
  EXPECT_EQ(tone_stats(px.data(), px.size(), 0, 100, 1).samples, 0);
  const std::vector<uint8_t> clear(8 * 4, 0);
  EXPECT_EQ(tone_stats(clear.data(), clear.size(), 4, 2, 4).samples, 0);

  // Chroma counts mid-tone samples only: (max - min) / 255.
  const std::vector<uint8_t> rgb = {100, 150, 125, 30, 0, 0};
  EXPECT_FLOAT_EQ(tone_stats(rgb.data(), rgb.size(), 2, 1, 3).chroma, 50.0f / 255.0f);
}

ToneStats stats(float p_low, float median, float p_high, float spread = 0.25f) {
  ToneStats s;
  s.samples = 1000;
  s.p_low = p_low;
  s.median = median;
  s.p_high = p_high;
  s.spread = spread;
  return s;
}

TEST(AutoEnhance, Rules) {
  // Too few samples, zero or non-finite strength: the identity.
  ToneStats few = stats(0.1f, 0.3f, 0.5f);
  few.samples = 9;
  EXPECT_EQ(auto_enhance_params(few, 1), ToneParams{});
  EXPECT_EQ(auto_enhance_params(stats(0.1f, 0.3f, 0.5f), 0), ToneParams{});
  EXPECT_EQ(auto_enhance_params(stats(0.1f, 0.3f, 0.5f), NAN), ToneParams{});

  // A dark picture whose 99.5th percentile is 0.5: the lift is capped at 1.2 stops.
  EXPECT_FLOAT_EQ(auto_enhance_params(stats(0, 0.3f, 0.5f), 1).exposure, 1.2f);
  EXPECT_FLOAT_EQ(auto_enhance_params(stats(0, 0.3f, 0.5f), 0.5f).exposure, 0.6f);
  EXPECT_EQ(auto_enhance_params(stats(0, 0.3f, 0.5f), 7), auto_enhance_params(stats(0, 0.3f, 0.5f), 1));

  // Mostly white product shot: no lift, no brightness, no highlight compression, white stays 1.
  ToneStats white = stats(0.3f, 0.97f, 1.0f);
  white.near_white = 0.6f;
  white.clipped = 0.5f;
  const ToneParams w = auto_enhance_params(white, 1);
  EXPECT_EQ(w.exposure, 0);
  EXPECT_EQ(w.brightness, 0);
  EXPECT_EQ(w.highlights, 0);
  EXPECT_EQ(w.white, 1);

  // Night scene: no lift, no brightness, no shadow lift.
  ToneStats night = stats(0, 0.05f, 0.7f);
  night.dark = 0.7f;
  const ToneParams n = auto_enhance_params(night, 1);
  EXPECT_EQ(n.exposure, 0);
  EXPECT_EQ(n.brightness, 0);
  EXPECT_EQ(n.shadows, 0);

  // Saturation: none for grey, 0.12375 x for chroma 0.05.
  ToneStats colour = stats(0.05f, 0.5f, 0.95f);
  EXPECT_EQ(auto_enhance_params(colour, 1).saturation, 0);
  colour.chroma = 0.05f;
  EXPECT_NEAR(auto_enhance_params(colour, 1).saturation, 0.12375f, 1e-6f);
  EXPECT_NEAR(auto_enhance_params(colour, 0.5f).saturation, 0.061875f, 1e-6f);

  // Shadows lift with dark share, highlights compress with clipping, low spread adds contrast.
  ToneStats mixed = stats(0.0f, 0.5f, 0.99f, 0.1f);
  mixed.dark = 0.15f;
  mixed.clipped = 0.095f;
  const ToneParams m = auto_enhance_params(mixed, 1);
  EXPECT_NEAR(m.shadows, 0.35f * 0.4f, 1e-6f);
  EXPECT_NEAR(m.highlights, -0.35f * 0.5f, 1e-6f);
  EXPECT_NEAR(m.contrast, (0.2f - 0.1f) * 1.5f, 1e-6f);
  EXPECT_EQ(m.white, 1);
  EXPECT_EQ(m.black, 0);
}

TEST(AutoEnhance, MedianIsPushedTowardTheMiddle) {
  // Low median brightens (negative exponent change means b > 0), high median darkens.
  EXPECT_GT(auto_enhance_params(stats(0.02f, 0.2f, 0.95f), 1).brightness, 0);
  EXPECT_LT(auto_enhance_params(stats(0.02f, 0.85f, 0.95f), 1).brightness, 0);
  EXPECT_EQ(auto_enhance_params(stats(0.0f, 0.5f, 0.99f), 1).brightness, 0);
}

}  // namespace
}  // namespace lumeto

/*
 * Exercises blur estimation, in-place deblurring and the window and deconvolution helpers on
 * synthetic pictures whose edges are known exactly. Most cases go through run, which demands
 * success and reports whether any pixel changed. The last test makes an allocation fail on a
 * worker band and expects an error, then a normal run afterwards.
 */
#include "core/enhance/deblur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/image/image.h"
#include "core/testing/band_fault.h"

namespace lumeto {
namespace {

// Vertical stripes 16 pixels wide, each edge blurred by a Gaussian of `sigma` (0: hard edges).
Image stripes(uint32_t w, uint32_t h, float sigma, PixelLayout layout = PixelLayout::Rgb8) {
  Image img(w, h, layout);
  const unsigned ch = channel_count(layout);
  for (uint32_t x = 0; x < w; ++x) {
    double v = 0;
    // Edges sit at 8, 24, 40 and so on, alternately rising and falling, so v swings between 0 and
    // 1. The loop goes past the right border so that the blur of an edge just outside still
    // reaches in.
    for (int e = 8; e < int(w) + 16; e += 16) {
      // Pixel centres are at x + 0.5, so a hard edge at 8 falls between columns 7 and 8.
      const double d = double(x) + 0.5 - e;
      const double step = sigma > 0 ? 0.5 * (1 + std::erf(d / (sigma * std::sqrt(2.0)))) : (d > 0 ? 1 : 0);
      v += ((e / 16) % 2 == 0 ? step : -step);
    }
    const uint8_t b = uint8_t(std::lround(40 + 170 * std::clamp(v, 0.0, 1.0)));
    for (uint32_t y = 0; y < h; ++y) {
      uint8_t* p = img.row(y) + size_t(x) * ch;
      // The second channel sits 20 levels lower, which lets a test notice colours that move by
      // different amounts. In a grey+alpha picture that channel is alpha and the next line
      // overwrites it.
      for (unsigned c = 0; c < ch; ++c) p[c] = uint8_t(b - (c == 1 ? 20 : 0));
      // Along a row alpha cycles through 0, 100, 255 and 255, covering transparent, partly
      // transparent and opaque pixels.
      if (has_alpha(layout)) p[ch - 1] = (x + y) % 4 == 0 ? 0 : ((x + y) % 4 == 1 ? 100 : 255);
    }
  }
  return img;
}

// One-pixel lines every 8 columns: as sharp as a picture gets.
Image fine_lines(uint32_t w, uint32_t h) {
  Image img(w, h, PixelLayout::Rgb8);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) std::fill_n(img.row(y) + size_t(x) * 3, 3, uint8_t(x % 8 == 4 ? 220 : 30));
  return img;
}

// Strength is 0..1 here, as deblur_image takes it. The default thread count of 1 applies.
bool run(Image& img, DeblurMode mode, float sigma, float strength) {
  const Image before = img;
  EXPECT_TRUE(deblur_image(img.data.data(), img.data.size(), img.width, img.height, channel_count(img.layout),
                           {mode, sigma, strength})
                  .ok());
  return img != before;
}

TEST(Deblur, EstimateFollowsTheBlur) {
  struct Case {
    float blur, lo, hi;
  };
  const Image sharp = fine_lines(96, 40);
  // Each line gives a rising and a falling gradient with 0 between them, so the area equals the
  // peak and the width is 1 / 2.5066 = 0.4. Its square is below 0.25, which makes sigma exactly 0.
  EXPECT_EQ(estimate_blur(luminance_plane(sharp.data.data(), 96, 40, 3), 96, 40).sigma, 0);
  for (const Case c : {Case{1.5f, 1.2f, 1.9f}, Case{2.5f, 2.1f, 2.9f}}) {
    const Image img = stripes(96, 40, c.blur);
    const auto l = luminance_plane(img.data.data(), img.width, img.height, 3);
    const BlurEstimate e = estimate_blur(l, img.width, img.height);
    EXPECT_GE(e.sigma, c.lo) << c.blur;
    EXPECT_LE(e.sigma, c.hi) << c.blur;
  }
  // Too small to measure, or nothing to measure.
  const Image small = stripes(15, 40, 2);
  // 15 columns are one short of the 16 that the estimate needs in both directions.
  EXPECT_EQ(estimate_blur(luminance_plane(small.data.data(), 15, 40, 3), 15, 40).sigma, 0);
  const std::vector<float> flat(64 * 64, 0.5f);
  // A constant plane has no gradient peaks, so the 25 samples needed are never reached.
  EXPECT_EQ(estimate_blur(flat, 64, 64).sigma, 0);
}

TEST(Deblur, WhenItRuns) {
  struct Case {
    uint32_t w, h;
    float blur;
    DeblurMode mode;
    float sigma, strength;
    bool changes;
  };
  const Case cases[] = {
      {7, 40, 2, DeblurMode::manual, 2, 1, false},      // too narrow
      {40, 7, 2, DeblurMode::manual, 2, 1, false},      // too low
      {12, 12, 2, DeblurMode::manual, 2, 1, true},      // small: manual only
      {12, 12, 2, DeblurMode::automatic, 0, 1, false},  // the estimate needs 16
      {96, 40, 2, DeblurMode::automatic, 0, 1, true},
      {96, 40, 2, DeblurMode::manual, 2, 0, false},  // strength 0
      {96, 40, 2, DeblurMode::manual, 2, NAN, false},
      {96, 40, 2, DeblurMode::manual, NAN, 1, true},  // NaN sigma: measured instead
  };
  for (const Case& c : cases) {
    Image img = stripes(c.w, c.h, c.blur);
    EXPECT_EQ(run(img, c.mode, c.sigma, c.strength), c.changes) << c.w << "x" << c.h << " " << int(c.mode);
  }
  Image sharp = fine_lines(96, 40);
  EXPECT_FALSE(run(sharp, DeblurMode::automatic, 0, 1));
  // Manual mode does not ask whether the picture is blurred, so even sharp lines change.
  EXPECT_TRUE(run(sharp, DeblurMode::manual, 1, 1));
  Image flat(64, 64, PixelLayout::Rgb8);
  std::fill(flat.data.begin(), flat.data.end(), uint8_t(90));
  EXPECT_FALSE(run(flat, DeblurMode::automatic, 0, 1));
  // 100 bytes stand against the 300 that 10 x 10 pixels of 3 channels take.
  std::vector<uint8_t> odd(100, 7);
  EXPECT_TRUE(deblur_image(odd.data(), odd.size(), 10, 10, 3, {DeblurMode::manual, 2, 1}).ok());  // length mismatch
  EXPECT_EQ(odd, std::vector<uint8_t>(100, 7));
}

TEST(Deblur, SharpensEdgesAndShiftsChannelsEqually) {
  Image img = stripes(64, 24, 2);
  const Image before = img;
  ASSERT_TRUE(run(img, DeblurMode::manual, 2, 1));
  // The steepest step across the first edge grows.
  auto steepest = [](const Image& im) {
    int best = 0;
    // Columns 0 to 15 hold just the rising edge at 8; the next edge is at 24. Only the red channel
    // is compared.
    for (uint32_t x = 1; x < 16; ++x)
      best = std::max(best, std::abs(int(im.row(12)[x * 3]) - int(im.row(12)[(x - 1) * 3])));
    return best;
  };
  EXPECT_GT(steepest(img), steepest(before) + 5);
  for (size_t i = 0; i < img.data.size(); i += 3) {
    const int dr = img.data[i] - before.data[i], dg = img.data[i + 1] - before.data[i + 1];
    // A channel at 0 or 255 may have been cut off there, which hides its real shift, so such
    // pixels are skipped.
    if (img.data[i] != 0 && img.data[i] != 255 && img.data[i + 1] != 0 && img.data[i + 1] != 255) {
      EXPECT_NEAR(dr, dg, 1);
    }
  }
  // Sigma beyond 4 is 4; half the strength moves pixels about half as far.
  Image a = stripes(64, 24, 3), b = a, half = a;
  run(a, DeblurMode::manual, 10, 1);
  run(b, DeblurMode::manual, 4, 1);
  EXPECT_EQ(a, b);
  run(half, DeblurMode::manual, 4, 0.5f);
  const Image orig = stripes(64, 24, 3);
  for (size_t i = 0; i < a.data.size(); ++i)
    EXPECT_NEAR(half.data[i] - orig.data[i], (a.data[i] - orig.data[i]) / 2.0, 1.0);
}

TEST(Deblur, AlphaAndTransparentPixelsStay) {
  for (PixelLayout l : {PixelLayout::La8, PixelLayout::Rgba8}) {
    Image img = stripes(48, 20, 2, l);
    const Image before = img;
    ASSERT_TRUE(run(img, DeblurMode::manual, 2, 1));
    const unsigned ch = channel_count(l);
    for (size_t i = 0; i < img.pixel_count(); ++i) {
      EXPECT_EQ(img.data[i * ch + ch - 1], before.data[i * ch + ch - 1]);
      if (before.data[i * ch + ch - 1] == 0) {
        // Compares the whole pixel: the colours hidden under alpha 0 must survive too.
        EXPECT_EQ(std::memcmp(&img.data[i * ch], &before.data[i * ch], ch), 0);
      }
    }
  }
}

TEST(Deblur, WindowMinMaxAndDeconvolutionBounds) {
  const std::vector<float> p = {0.1f, 0.9f, 0.5f, 0.3f,  //
                                0.2f, 0.4f, 0.8f, 0.0f};
  // The window of the first pixel is clipped to 0.1, 0.9, 0.2 and 0.4, giving minimum 0.1 and
  // maximum 0.9. The last column sees 0.5, 0.3, 0.8 and 0.0, giving 0.0 and 0.8.
  EXPECT_EQ(window_min_max(p, 4, 2, 1, false).value(),
            (std::vector<float>{0.1f, 0.1f, 0.0f, 0.0f, 0.1f, 0.1f, 0.0f, 0.0f}));
  EXPECT_EQ(window_min_max(p, 4, 2, 1, true).value(),
            (std::vector<float>{0.9f, 0.9f, 0.9f, 0.8f, 0.9f, 0.9f, 0.9f, 0.8f}));
  // Radius 0 leaves just the pixel itself, so the plane comes back unchanged.
  EXPECT_EQ(window_min_max(p, 4, 2, 0, true).value(), p);
  // The result stays within 0..1 even when the input does not.
  const std::vector<float> wild = {-1.0f, 2.0f, 0.5f, 0.5f, 3.0f, -2.0f, 0.1f, 0.9f, 0.4f};
  // Sigma 1 gives a window radius of 2, which covers the whole 3 x 3 plane from any pixel. The
  // extremes -2 and 3 would allow -2.75..3.75, so the cut to 0..1 has to come from the final
  // limits.
  const std::vector<float> restored = deconvolve_luma(wild, 3, 3, 1).value();
  for (float v : restored) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(Deblur, AnAllocationFailingOnABandThreadIsAnError) {
  const CoreError no_memory = core_error(CoreErrorKind::tooLarge, "Not enough memory to process this picture");
  Image img = stripes(64, 256, 2);
  const Image before = img;
  const Status<> failed = testing::fail_a_worker_band([&] {
    // A failed call may leave the picture partly changed, so each call starts again from the
    // original bytes.
    img = before;
    return deblur_image(img.data.data(), img.data.size(), img.width, img.height, 3, {DeblurMode::manual, 2, 1}, 8);
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), no_memory);
  // Uses the untouched copy, since img may have been altered by the failure above.
  const std::vector<float> luma = luminance_plane(before.data.data(), 64, 256, 3);
  const auto deconvolved = testing::fail_a_worker_band([&] { return deconvolve_luma(luma, 64, 256, 2, 8); });
  ASSERT_FALSE(deconvolved.ok());
  EXPECT_EQ(deconvolved.error(), no_memory);
  // The next picture is deblurred as if nothing had happened.
  img = before;
  EXPECT_TRUE(run(img, DeblurMode::manual, 2, 1));
}

}  // namespace
}  // namespace lumeto

/*
 * Pins the raster operations to bytes and weights worked out by hand: premultiplying, cropping,
 * resampling, rotating, blurring and compositing. The cases build small rasters, run an operation
 * and compare the result, so a change in rounding, size or edge handling shows up. Rotation is
 * also checked against a slow reference kept here, which computes the output one pixel at a time.
 * The resize and rotation cases share one rule: no colour byte may exceed its pixel's alpha, as
 * premultiplied data requires.
 */
#include "core/watermark/raster.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/base/saturate.h"

namespace lumeto {
namespace {

// The bytes replace the buffer the constructor made and their count is not checked, so callers
// must pass exactly w * h * 4 of them.
RgbaRaster raster(uint32_t w, uint32_t h, std::vector<uint8_t> bytes) {
  RgbaRaster r(w, h);
  r.data = std::move(bytes);
  return r;
}

TEST(WatermarkRaster, Premultiply) {
  // Colour is scaled by alpha / 255 and rounded: 200 * 128 / 255 = 100.4 gives 100. The pixel with
  // alpha 0 loses its colour, and the two bytes past 3 * 1 * 4 = 12 are ignored.
  const std::vector<uint8_t> in{200, 100, 50, 128, 9, 9, 9, 0, 10, 20, 30, 255, 1, 2};
  const std::vector<uint8_t> want{100, 50, 25, 128, 0, 0, 0, 0, 10, 20, 30, 255};
  EXPECT_EQ(premultiply_rgba(in, 3, 1).data, want);
  // In the bytes' own buffer: the same numbers, and the same size rule when the buffer disagrees.
  const std::vector<uint8_t> whole(in.begin(), in.begin() + 12);
  EXPECT_EQ(premultiply_rgba(std::vector<uint8_t>(whole), 3, 1).data, want);
  EXPECT_EQ(premultiply_rgba(std::vector<uint8_t>(in), 3, 1).data, want);
}

TEST(WatermarkRaster, CropToContent) {
  RgbaRaster r(10, 10);
  r.px(3, 4)[0] = 7;
  r.px(3, 4)[3] = 9;
  // The only ink is at (3, 4), so a margin of 1 on each side gives 3 x 3 with the ink moved to (1,
  // 1).
  RgbaRaster c = crop_to_content(r, 1);
  ASSERT_EQ(c.width, 3u);
  ASSERT_EQ(c.height, 3u);
  EXPECT_EQ(c.px(1, 1)[0], 7);
  EXPECT_EQ(c.px(1, 1)[3], 9);
  // A raster without ink and one without pixels both give the single transparent pixel, whatever
  // the margin.
  EXPECT_EQ(crop_to_content(RgbaRaster(10, 10), 5), transparent_pixel());
  EXPECT_EQ(crop_to_content(RgbaRaster(0, 4), 5), transparent_pixel());
}

TEST(WatermarkRaster, ResampleWeightsWorkedNumbers) {
  struct Row {
    size_t n, m;
    std::vector<FilterTaps> want;
  };
  // Target i is centred at (i + 0.5) * n / m - 0.5 in the source: going from 2 to 4, target 1 lies
  // at 0.25, hence 0.75 and 0.25. Shrinking 4 to 2 widens the triangle to radius 2: around 0.5 the
  // sources weigh 0.75, 0.75 and 0.25, which divided by their sum 1.75 gives 3/7, 3/7 and 1/7.
  const Row rows[] = {
      {2, 4, {{0, {1.0f, 0.0f}}, {0, {0.75f, 0.25f}}, {0, {0.25f, 0.75f}}, {0, {0.0f, 1.0f}}}},
      {4, 2, {{0, {3 / 7.0f, 3 / 7.0f, 1 / 7.0f}}, {1, {1 / 7.0f, 3 / 7.0f, 3 / 7.0f}}}},
  };
  for (const auto& r : rows) {
    const auto got = resample_weights(r.n, r.m);
    ASSERT_EQ(got.size(), r.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, r.want[i].first) << r.n << "->" << r.m << " #" << i;
      ASSERT_EQ(got[i].weights.size(), r.want[i].weights.size());
      for (size_t k = 0; k < got[i].weights.size(); ++k) EXPECT_NEAR(got[i].weights[k], r.want[i].weights[k], 1e-6);
    }
  }
}

TEST(WatermarkRaster, ResizeKeepsPremultipliedForm) {
  RgbaRaster r = raster(2, 1, {200, 100, 0, 200, 0, 0, 0, 0});
  EXPECT_EQ(resize_premultiplied(r, 2, 1), r);
  // A target side of 0 is raised to 1.
  EXPECT_EQ(resize_premultiplied(r, 0, 0).width, 1u);
  RgbaRaster big = resize_premultiplied(r, 4, 3);
  ASSERT_EQ(big.byte_len(), 48u);
  for (size_t i = 0; i < big.data.size(); i += 4)
    for (int c = 0; c < 3; ++c) EXPECT_LE(big.data[i + size_t(c)], big.data[i + 3]);
  // Linear between the two pixel centres: (0.75, 0.25) of the two at the second target.
  EXPECT_EQ(big.px(1, 0)[3], 150);
  // An empty source gives a blank raster of the requested size.
  EXPECT_EQ(resize_premultiplied(RgbaRaster(0, 3), 2, 2), RgbaRaster(2, 2));
}

TEST(WatermarkRaster, Rotation) {
  const RgbaRaster ab = raster(2, 1, {1, 1, 1, 1, 2, 2, 2, 2});
  for (float a : {0.0f, 360.0f, -360.0f}) EXPECT_EQ(rotate_premultiplied(ab, a), ab) << a;
  // With y downwards a quarter turn is clockwise: the left pixel ends on top. 450 wraps to 90, and
  // -90 to 270.
  const RgbaRaster a_over_b = raster(1, 2, {1, 1, 1, 1, 2, 2, 2, 2});
  const RgbaRaster b_over_a = raster(1, 2, {2, 2, 2, 2, 1, 1, 1, 1});
  EXPECT_EQ(rotate_premultiplied(ab, 90), a_over_b);
  EXPECT_EQ(rotate_premultiplied(ab, 450), a_over_b);
  EXPECT_EQ(rotate_premultiplied(ab, 270), b_over_a);
  EXPECT_EQ(rotate_premultiplied(ab, -90), b_over_a);
  EXPECT_EQ(rotate_premultiplied(ab, 180), raster(2, 1, {2, 2, 2, 2, 1, 1, 1, 1}));
  RgbaRaster square(10, 10);
  std::fill(square.data.begin(), square.data.end(), 255);
  // The turned square spans 10 * sqrt(2) = 14.1 pixels, which leaves the corners of the 17 x 17
  // canvas empty and its centre fully covered.
  RgbaRaster turned = rotate_premultiplied(square, 45);
  EXPECT_EQ(turned.width, 17u);
  EXPECT_EQ(turned.height, 17u);
  EXPECT_EQ(rotated_size(10, 10, 45), (RasterSize{17, 17}));
  EXPECT_EQ(turned.px(8, 8)[3], 255);
  EXPECT_EQ(turned.px(0, 0)[3], 0);
  for (size_t i = 0; i < turned.data.size(); i += 4)
    for (int c = 0; c < 3; ++c) EXPECT_LE(turned.data[i + size_t(c)], turned.data[i + 3]);
}

// The rotation as written, pixel by pixel over the whole canvas: the fast one skips only pixels that
// stay transparent.
RgbaRaster rotate_reference(const RgbaRaster& src, float degrees) {
  // The double fmod brings negative angles into one turn: -30 becomes 330.
  const float f = std::fmod(std::fmod(degrees, 360.0f) + 360.0f, 360.0f);
  const double t = double(f) * 3.14159265358979323846 / 180.0, c = std::cos(t), s = std::sin(t);
  const RasterSize size = rotated_size(src.width, src.height, degrees);
  RgbaRaster out(size.width, size.height);
  // Samples outside the source count as transparent, which fades the edges.
  const auto at = [&](int64_t x, int64_t y, int ch) {
    return x < 0 || y < 0 || x >= src.width || y >= src.height ? 0.0f : float(src.px(uint32_t(x), uint32_t(y))[ch]);
  };
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      const double dx = x + 0.5 - size.width / 2.0, dy = y + 0.5 - size.height / 2.0;
      // Each output centre is turned back into the source, so no output pixel is missed. At 90
      // degrees c = 0 and s = 1, so going down the output walks right through the source.
      const double sx = c * dx + s * dy + src.width / 2.0 - 0.5, sy = -s * dx + c * dy + src.height / 2.0 - 0.5;
      const double x0 = std::floor(sx), y0 = std::floor(sy);
      // An index of -1 is kept because its neighbour at 0 still contributes.
      if (x0 >= src.width || y0 >= src.height || x0 < -1 || y0 < -1) continue;
      const float fx = float(sx - x0), fy = float(sy - y0);
      float acc[4];
      for (int ch = 0; ch < 4; ++ch) {
        const auto X = int64_t(x0), Y = int64_t(y0);
        acc[ch] = at(X, Y, ch) * (1 - fx) * (1 - fy) + at(X + 1, Y, ch) * fx * (1 - fy) +
                  at(X, Y + 1, ch) * (1 - fx) * fy + at(X + 1, Y + 1, ch) * fx * fy;
      }
      uint8_t* o = out.px(x, y);
      const uint8_t a = byte_from_float(acc[3]);
      // Colour and alpha are rounded separately, so the cap keeps colour within alpha.
      for (int ch = 0; ch < 3; ++ch) o[ch] = std::min(byte_from_float(acc[ch]), a);
      o[3] = a;
    }
  }
  return out;
}

TEST(WatermarkRaster, RotationMatchesThePixelByPixelForm) {
  RgbaRaster r(37, 5);
  for (size_t i = 0; i < r.data.size(); i += 4) {
    // Alpha varies from pixel to pixel and the colours are a quarter, half and three quarters of
    // it: 148 gives 37, 74 and 111, valid premultiplied data.
    const auto a = uint8_t(i * 37 % 256);
    r.data[i + 3] = a;
    for (size_t c = 0; c < 3; ++c) r.data[i + c] = uint8_t(a * (c + 1) / 4);
  }
  for (float deg : {-30.0f, 45.0f, 1.0f, 89.5f, 133.0f, -179.0f, 0.01f}) {
    EXPECT_EQ(rotate_premultiplied(r, deg), rotate_reference(r, deg)) << deg;
  }
}

TEST(WatermarkRaster, BoxBlurFadesAtTheEnds) {
  struct Row {
    std::vector<float> in, want;
  };
  // The sum is divided by the full window of 3 even at the ends, where the missing neighbour
  // counts as zero: {3, 0, 0} starts with (0 + 3 + 0) / 3 = 1.
  const Row rows[] = {{{0, 3, 0}, {1, 1, 1}}, {{3, 0, 0}, {1, 1, 0}}};
  for (const auto& r : rows) {
    std::vector<float> out(r.in.size());
    box_blur_pass(r.in.data(), out.data(), r.in.size(), 1, 1, 3, 1);
    EXPECT_EQ(out, r.want);
  }
  // Along columns of a 2 x 3 plane.
  const std::vector<float> plane{3, 0, 0, 0, 0, 0};
  std::vector<float> out(6);
  box_blur_pass(plane.data(), out.data(), 3, 2, 2, 1, 1);
  EXPECT_EQ(out, (std::vector<float>{1, 0, 1, 0, 0, 0}));
}

TEST(WatermarkRaster, CompositeClipsAndBlends) {
  const RgbaRaster mark = raster(2, 1, {100, 0, 0, 128, 10, 20, 30, 255});
  std::vector<uint8_t> rgb(3 * 3, 200);
  composite_onto_rgb(rgb.data(), 3, 1, mark, -1, 0);  // first column cut off
  EXPECT_EQ(rgb, (std::vector<uint8_t>{10, 20, 30, 200, 200, 200, 200, 200, 200}));
  composite_onto_rgb(rgb.data(), 3, 1, mark, 1, 0);
  // 200 * 127 / 255 rounded, plus the premultiplied mark.
  EXPECT_EQ(rgb, (std::vector<uint8_t>{10, 20, 30, 200, 100, 100, 10, 20, 30}));
  std::vector<uint8_t> before = rgb;
  // Marks wholly to the right, to the left or below must leave the picture untouched.
  composite_onto_rgb(rgb.data(), 3, 1, mark, 3, 0);
  composite_onto_rgb(rgb.data(), 3, 1, mark, -2, 0);
  composite_onto_rgb(rgb.data(), 3, 1, mark, 0, 1);
  EXPECT_EQ(rgb, before);

  std::vector<uint8_t> rgba{0, 0, 0, 0, 50, 60, 70, 255};
  composite_onto_rgba(rgba.data(), 2, 1, raster(1, 1, {100, 0, 0, 128}), 0, 0);
  // Onto a transparent pixel: alpha a and the colour divided back by it.
  EXPECT_EQ(rgba[3], 128);
  // The mark is premultiplied but the picture is not, hence the division: 25564 / 128 gives 199 in
  // whole numbers.
  EXPECT_EQ(rgba[0], (100 * 255 + 64) / 128);
  composite_onto_rgba(rgba.data(), 2, 1, raster(1, 1, {10, 20, 30, 255}), 1, 0);
  EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 4, rgba.end()), (std::vector<uint8_t>{10, 20, 30, 255}));
  // Half-transparent picture pixel: o = a + (255 - a) h / 255.
  std::vector<uint8_t> half{200, 0, 0, 100};
  composite_onto_rgba(half.data(), 1, 1, raster(1, 1, {0, 50, 0, 100}), 0, 0);
  // Here o = 100 + 61 = 161. The picture's red is premultiplied to q = 78, dimmed by the mark to t
  // = 47, and divided back to 74; the mark's green 50 becomes 79.
  const uint32_t o = 100 + (155 * 100 + 127) / 255;
  const uint32_t q = (200 * 100 + 127) / 255, t = (q * 155 + 127) / 255;
  EXPECT_EQ(half,
            (std::vector<uint8_t>{uint8_t((t * 255 + o / 2) / o), uint8_t((50 * 255 + o / 2) / o), 0, uint8_t(o)}));
}

}  // namespace
}  // namespace lumeto

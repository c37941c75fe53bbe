/*
 * Checks the crop and resize arithmetic against worked numbers, then checks the pixels that result
 * from it. Tables cover the functions that work on sizes alone, with small builders filling in the
 * options so that a row shows just what differs. Most pixel tests feed a target from resize_target
 * into apply_resize, as a caller would; others write the target by hand to pin one branch.
 * Pictures are tiny or of one flat colour, so expected bytes can be worked out by hand and
 * compared exactly.
 */
#include "core/frame/geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace lumeto {
namespace {

// The fractions go in unchecked, so a case can pass values below 0, above 1 or not finite and
// leave the clamping to crop_rect.
CropOptions crop(double x, double y, double w, double h, CropAspect aspect = CropAspectFree{}) {
  CropOptions c;
  c.enabled = true;
  c.aspect = aspect;
  c.rect = {x, y, w, h};
  return c;
}

TEST(CropRect, Table) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    uint32_t W, H;
    CropOptions crop;
    PixelRect want;
  };
  // The same rectangle would give {160, 120, 320, 240} if enabled, so the whole picture can come
  // only from the flag.
  CropOptions disabled = crop(0.25, 0.25, 0.5, 0.5);
  disabled.enabled = false;
  // For 16:9 in 1000 x 800 the largest whole step is min(1000 / 16, 800 / 9) = 62, giving 992 x
  // 558, and half of the leftover 8 and 242 gives the offset (4, 121). For 3:2 in 2 x 2 no whole
  // step fits, so the width stays 2 and the height is 2 / 1.5, rounded to 1.
  const Case cases[] = {
      {640, 480, disabled, {0, 0, 640, 480}},
      {0, 0, crop(0.2, 0.2, 0.5, 0.5), {0, 0, 0, 0}},
      {1001, 1001, crop(0.25, 0.25, 0.5, 0.5), {250, 250, 501, 501}},
      {100, 100, crop(0.3, 0, 0, 1), {30, 0, 1, 100}},         // zero width: one pixel at x0
      {100, 100, crop(0.8, 0.8, -0.5, -0.5), {80, 80, 1, 1}},  // right before left
      {100, 50, crop(-1, -1, 5, 5), {0, 0, 100, 50}},          // clamped to the picture
      {100, 50, crop(1, 1, 1, 1), {99, 49, 1, 1}},             // starts at the far edge
      {100, 50, crop(nan, 0.5, 0.5, 0.5), {0, 0, 100, 50}},    // not a number: whole picture
      {100, 50, crop(0, 0, inf, 1), {0, 0, 100, 50}},
      {100, 50, crop(0, 0, 1e308, 1e308), {0, 0, 100, 50}},
      {1000, 800, crop(0, 0, 1, 1, CropAspectRatio{1, 1}), {100, 0, 800, 800}},
      {1000, 800, crop(0, 0, 1, 1, CropAspectRatio{16, 9}), {4, 121, 992, 558}},
      {1000, 800, crop(0, 0, 1, 1, CropAspectRatio{32, 18}), {4, 121, 992, 558}},  // reduced by the gcd
      {2, 2, crop(0, 0, 1, 1, CropAspectRatio{3, 2}), {0, 0, 2, 1}},               // smaller than one step
      {2, 2, crop(0, 0, 1, 1, CropAspectRatio{2, 3}), {0, 0, 1, 2}},
      {1, 1, crop(0, 0, 1, 1, CropAspectRatio{1000, 1}), {0, 0, 1, 1}},
      {1000, 800, crop(0, 0, 1, 1, CropAspectRatio{0, 9}), {0, 0, 1000, 800}},  // a zero acts as free
      {101, 100, crop(0, 0, 1, 1, CropAspectRatio{1, 1}), {0, 0, 100, 100}},    // odd pixel to the right
  };
  for (const Case& c : cases) {
    const PixelRect r = crop_rect(c.W, c.H, c.crop);
    EXPECT_EQ(r, c.want) << c.W << "x" << c.H << " rect " << c.crop.rect.x << "," << c.crop.rect.y << " got " << r.x
                         << "," << r.y << "," << r.w << "," << r.h;
  }
}

// A side of 0 means "not given". Enlarging is off by default, so a case that expects a result
// larger than its source must pass up = true, unless it drops the aspect.
ResizeOptions opts(uint32_t W, uint32_t H, FitMode mode = FitMode::fit, bool keep = true, bool up = false) {
  ResizeOptions o;
  o.width = W;
  o.height = H;
  o.mode = mode;
  o.keepAspect = keep;
  o.allowUpscale = up;
  return o;
}

TEST(ResizeTarget, Table) {
  struct Case {
    uint32_t w, h;
    ResizeOptions o;
    ResizeTarget want;
  };
  // In 800 x 600 filled to 1200 x 1200 without enlarging, the box shrinks by min(800 / 1200, 600 /
  // 1200) = 0.5 to 600 x 600, and the picture keeps its scale of 1. With the aspect dropped, a
  // side not given keeps the source's length, and the mode comes back as fit whatever was asked.
  const Case cases[] = {
      {4000, 3000, opts(1200, 1200), {1200, 900, 1200, 900, FitMode::fit}},
      {4000, 3000, opts(1200, 1200, FitMode::pad), {1200, 1200, 1200, 900, FitMode::pad}},
      {4000, 3000, opts(1200, 1200, FitMode::fill), {1200, 1200, 1600, 1200, FitMode::fill}},
      {800, 600, opts(1200, 1200, FitMode::fill), {600, 600, 800, 600, FitMode::fill}},
      {800, 600, opts(1200, 1200, FitMode::fill, true, true), {1200, 1200, 1600, 1200, FitMode::fill}},
      {800, 600, opts(1200, 1200), {800, 600, 800, 600, FitMode::fit}},
      {800, 600, opts(1200, 1200, FitMode::fit, true, true), {1200, 900, 1200, 900, FitMode::fit}},
      {4000, 3000, opts(500, 0, FitMode::fill, false), {500, 3000, 500, 3000, FitMode::fit}},
      {4000, 3000, opts(0, 300, FitMode::pad), {400, 300, 400, 300, FitMode::fit}},  // one side: plain
      {400, 300, opts(800, 0), {400, 300, 400, 300, FitMode::fit}},
      {400, 300, opts(800, 0, FitMode::fit, true, true), {800, 600, 800, 600, FitMode::fit}},
      {10000, 1, opts(100, 0), {100, 1, 100, 1, FitMode::fit}},  // never below 1
      {3, 2, opts(0, 1), {2, 1, 2, 1, FitMode::fit}},            // 1.5 rounds up
      {1, 3000, opts(200, 200, FitMode::fill, true, true), {200, 200, 200, 600000, FitMode::fill}},
  };
  for (const Case& c : cases) {
    auto t = resize_target(c.w, c.h, c.o);
    // Must come before the value is read. It also ends the whole test at the first case that
    // fails.
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ(t.value(), c.want) << c.w << "x" << c.h << " -> " << t->width << "x" << t->height << " scaled "
                                 << t->scaled_width << "x" << t->scaled_height;
  }
}

TEST(ResizeTarget, ErrorsInOrder) {
  struct Case {
    uint32_t w, h;
    ResizeOptions o;
    CoreError want;
  };
  const CoreError zero{"Source has zero size", CoreErrorKind::corrupt};
  const CoreError none{"Enter a width, a height, or both", CoreErrorKind::invalidOptions};
  const CoreError big{"Maximum output size is 20000 px per side", CoreErrorKind::invalidOptions};
  // The first two rows break two rules at once, which pins the order: an empty source is reported
  // before missing or oversized sides. In the computed rows the typed side is within the limit and
  // the other is not: 100 x 20000 at width 20000 scales by 200 to a height of 4000000.
  const Case cases[] = {
      {0, 600, opts(0, 0), zero},
      {600, 0, opts(30000, 0), zero},
      {600, 600, opts(0, 0), none},
      {600, 600, opts(20001, 0), big},
      {600, 600, opts(10, 20001), big},
      // Computed sides: one side given with the aspect kept, or no aspect kept at all.
      {100, 20000, opts(20000, 0, FitMode::fit, true, true), big},
      {30000, 10, opts(0, 10, FitMode::fit, false), big},
      {20000, 100, opts(0, 20000, FitMode::pad, true, true), big},
  };
  for (const Case& c : cases) {
    auto t = resize_target(c.w, c.h, c.o);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), c.want);
  }
  // The limit is inclusive. Enlarging is off, so the target stays 600 x 600 and just the check on
  // the typed sides meets 20000.
  EXPECT_TRUE(resize_target(600, 600, opts(20000, 20000)));
}

// px must hold exactly one pixel of layout l, because its length is also the step between pixels.
Image solid(uint32_t w, uint32_t h, PixelLayout l, std::vector<uint8_t> px) {
  Image im(w, h, l);
  for (size_t i = 0; i < im.pixel_count(); ++i) std::copy(px.begin(), px.end(), im.data.begin() + i * px.size());
  return im;
}

TEST(ApplyResize, FillCutsTheCentre) {
  // 4 x 2 with a distinct column each; fill to 2 x 2 keeps the middle columns in the source layout.
  Image src(4, 2, PixelLayout::L8);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 4; ++x) src.row(y)[x] = uint8_t(10 * x);
  auto t = resize_target(4, 2, opts(2, 2, FitMode::fill));
  ASSERT_TRUE(t);
  EXPECT_EQ(t.value(), (ResizeTarget{2, 2, 4, 2, FitMode::fill}));
  const Image out = apply_resize(src, *t, opts(2, 2, FitMode::fill), OutputFormat::png).value();
  EXPECT_EQ(out.layout, PixelLayout::L8);
  // The scale is 1 and the cut starts at (4 - 2) / 2 = 1, so columns 1 and 2 remain, with values
  // 10 and 20.
  EXPECT_EQ(out.data, (std::vector<uint8_t>{10, 20, 10, 20}));
}

TEST(ApplyResize, FillOfAnExtremeShapeMakesOnlyTheCentre) {
  // 1 x 3000 filled into 200 x 200 with enlarging: the scaled picture would be 200 x 600000.
  const Image src = solid(1, 3000, PixelLayout::Rgb8, {40, 50, 60});
  ResizeOptions o = opts(200, 200, FitMode::fill, true, true);
  auto t = resize_target(1, 3000, o);
  ASSERT_TRUE(t);
  EXPECT_EQ(t.value(), (ResizeTarget{200, 200, 200, 600000, FitMode::fill}));
  // The cut starts at row (600000 - 200) / 2 = 299900. Making the whole scaled picture would take
  // 360000000 bytes for a result of 120000.
  EXPECT_EQ(apply_resize(src, *t, o, OutputFormat::jpeg).value(), solid(200, 200, PixelLayout::Rgb8, {40, 50, 60}));
}

TEST(ApplyResize, PadPlacesAndComposites) {
  ResizeOptions o = opts(4, 3, FitMode::pad);
  o.padColor = {0, 0, 200};
  // The scaled size equals the source's, so nothing is resampled and the exact source bytes reach
  // the compositing step.
  const ResizeTarget t{4, 3, 2, 1, FitMode::pad};
  // Half-transparent red over the pad blue, and a fully transparent pixel.
  Image src(2, 1, PixelLayout::Rgba8);
  src.data = {255, 0, 0, 128, 9, 9, 9, 0};
  struct Case {
    OutputFormat format;
    bool transparent;
    std::vector<uint8_t> left, right, pad;
  };
  // Over an opaque pad, red is 255 * 128 / 255 = 128 and blue is 200 * 127 / 255 = 99.6, cut to
  // 99. JPEG ignores the request for a transparent pad. With a transparent pad the pixels are
  // copied unblended, so even the colour under alpha 0 survives.
  const Case cases[] = {
      {OutputFormat::jpeg, true, {128, 0, 99, 255}, {0, 0, 200, 255}, {0, 0, 200, 255}},
      {OutputFormat::png, false, {128, 0, 99, 255}, {0, 0, 200, 255}, {0, 0, 200, 255}},
      {OutputFormat::png, true, {255, 0, 0, 128}, {9, 9, 9, 0}, {0, 0, 200, 0}},
      {OutputFormat::webp, true, {255, 0, 0, 128}, {9, 9, 9, 0}, {0, 0, 200, 0}},
  };
  for (const Case& c : cases) {
    o.padTransparent = c.transparent;
    const Image out = apply_resize(src, t, o, c.format).value();
    // px below assumes four bytes per pixel and a 4 x 3 canvas, so layout and size are settled
    // first.
    ASSERT_EQ(out.layout, PixelLayout::Rgba8);
    ASSERT_EQ(out.width, 4u);
    ASSERT_EQ(out.height, 3u);
    const auto px = [&](uint32_t x, uint32_t y) {
      return std::vector<uint8_t>(out.row(y) + x * 4, out.row(y) + x * 4 + 4);
    };
    EXPECT_EQ(px(1, 1), c.left) << int(c.format);  // placed at ((4 - 2) / 2, (3 - 1) / 2)
    EXPECT_EQ(px(2, 1), c.right);
    EXPECT_EQ(px(0, 0), c.pad);
    EXPECT_EQ(px(3, 2), c.pad);
  }
  // A pixel of the pad's own colour keeps that colour at every partial alpha.
  o.padTransparent = false;
  for (uint8_t v : std::to_array<uint8_t>({3, 6, 129, 200})) {
    o.padColor = {v, v, v};
    // v * a + v * (255 - a) is 255 * v, which divides back to v exactly. Stopping at 254 keeps
    // both a and 255 - a partial, so neither pixel takes the shortcuts for 0 and 255.
    for (unsigned a = 1; a < 255; ++a) {
      src.data = {v, v, v, uint8_t(a), v, v, v, uint8_t(255 - a)};
      const Image out = apply_resize(src, t, o, OutputFormat::png).value();
      ASSERT_EQ(std::vector<uint8_t>(out.row(1) + 4, out.row(1) + 12),
                (std::vector<uint8_t>{v, v, v, 255, v, v, v, 255}))
          << "colour " << int(v) << " alpha " << a;
    }
  }
}

TEST(ApplyResize, ResizesToTheScaledSize) {
  const Image src = solid(40, 30, PixelLayout::Rgb8, {10, 20, 30});
  const ResizeOptions o = opts(12, 12);
  auto t = resize_target(40, 30, o);
  ASSERT_TRUE(t);
  const Image out = apply_resize(src, *t, o, OutputFormat::jpeg, 4).value();
  EXPECT_EQ(out, solid(12, 9, PixelLayout::Rgb8, {10, 20, 30}));
  // The target alone sets the size: the options still say 12 x 12, yet a 40 x 30 target returns
  // the source unchanged.
  EXPECT_EQ(apply_resize(src, {40, 30, 40, 30, FitMode::fit}, o, OutputFormat::jpeg).value(), src);
}

TEST(ApplyResize, TornBufferIsNeverRead) {
  Image torn(12, 9, PixelLayout::Rgba8);
  // Width and height still claim 12 x 9, which needs 432 bytes. The mismatch makes apply_resize
  // put a blank picture in its place, and the output still has its full size.
  torn.data.resize(5);
  ResizeOptions o = opts(12, 12, FitMode::pad);
  const Image out = apply_resize(torn, {12, 12, 12, 9, FitMode::pad}, o, OutputFormat::png).value();
  EXPECT_EQ(out.width, 12u);
  EXPECT_EQ(out.data.size(), 12u * 12 * 4);
}

TEST(CropImage, CopiesTheRectangle) {
  Image src(3, 3, PixelLayout::La8);
  for (size_t i = 0; i < src.data.size(); ++i) src.data[i] = uint8_t(i);
  const Image out = crop_image(src, {1, 1, 2, 2});
  EXPECT_EQ(out.layout, PixelLayout::La8);
  // A row is 3 * 2 = 6 bytes, so pixel (1, 1) starts at byte 6 + 2 = 8 and the next row's part at
  // 14.
  EXPECT_EQ(out.data, (std::vector<uint8_t>{8, 9, 10, 11, 14, 15, 16, 17}));
  EXPECT_EQ(crop_image(src, {2, 1, 50, 50}).data, (std::vector<uint8_t>{10, 11, 16, 17}));  // clamped
  // A start beyond the picture is clamped to its edge, (3, 3), where no width or height is left.
  EXPECT_EQ(crop_image(src, {9, 9, 1, 1}).pixel_count(), 0u);
}

TEST(RoundSaturated, HalvesAwayAndClamps) {
  EXPECT_EQ(round_saturated(2.5), 3u);
  EXPECT_EQ(round_saturated(2.4999), 2u);
  EXPECT_EQ(round_saturated(-3), 0u);
  EXPECT_EQ(round_saturated(std::nan("")), 0u);
  // The range test has to precede the cast, since converting an out-of-range double to an integer
  // is undefined in C++.
  EXPECT_EQ(round_saturated(1e20), 4294967295u);
}

}  // namespace
}  // namespace lumeto

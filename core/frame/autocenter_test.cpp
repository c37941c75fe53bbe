/*
 * Checks object finding, placement, blending and the resize switch against small synthetic
 * pictures whose right answers can be worked out by hand. Most tests build a picture from an alpha
 * function, frame it, and then read single canvas pixels or the bounding box of what was drawn.
 * Others call the search, the haze cut-off or the size arithmetic directly, so a failure there
 * points at one stage. The helpers share no state, and expected numbers rely on the option
 * defaults wherever a test does not set a field, so changing a default changes results here.
 */
#include "core/frame/autocenter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace lumeto {
namespace {

using Alpha = std::function<uint8_t(uint32_t, uint32_t)>;

// An RGBA cut-out: red object pixels where `alpha` is non-zero, green (and transparent) elsewhere.
Image cutout(uint32_t w, uint32_t h, const Alpha& alpha) {
  // Object and background get clearly different colours, so a test can tell which source pixels
  // reached the canvas even where their alpha is zero.
  Image img(w, h, PixelLayout::Rgba8);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.row(y) + size_t(x) * 4;
      // Called row by row from the top left, once per pixel; the noise test relies on this because
      // its function draws a new random number on every call.
      const uint8_t a = alpha(x, y);
      p[0] = a ? 200 : 0;
      p[1] = a ? 30 : 255;
      p[2] = 40;
      p[3] = a;
    }
  return img;
}

// The right and bottom edges are exclusive, so rect(5, 5, 15, 15) is 10 x 10 and rect(0, 0, 0, 0)
// matches nothing, which gives a fully transparent picture.
Alpha rect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t a = 255) {
  return [=](uint32_t x, uint32_t y) -> uint8_t { return x >= x0 && x < x1 && y >= y0 && y < y1 ? a : 0; };
}

// Sets only the size and the switch. Padding (8%), alpha threshold (8), haze handling and
// background stay at their defaults, and a side of 0 means the picture's own side.
AutoCenterOptions canvas(uint32_t w, uint32_t h) {
  AutoCenterOptions o;
  o.enabled = true;
  o.width = w;
  o.height = h;
  return o;
}

// Steps four bytes per pixel, so it fits 8-bit RGBA only. Coordinates are not checked, and the
// pointer is good only while the image's buffer lives.
const uint8_t* px(const Image& img, uint32_t x, uint32_t y) { return img.row(y) + size_t(x) * 4; }

// Bounding box of the canvas pixels that differ from its corner pixel.
struct Box {
  // Starts inside out, so the first differing pixel sets both corners. The right and bottom ends
  // are inclusive, unlike rect(); a single pixel at 50 reads {50, 50, 50, 50}.
  uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
  bool operator==(const Box&) const = default;
};
// The corner must be background, so this suits only canvases with a margin there. If nothing
// differs, the inverted starting box comes back.
Box drawn(const Image& c) {
  Box b;
  for (uint32_t y = 0; y < c.height; ++y)
    for (uint32_t x = 0; x < c.width; ++x)
      if (std::memcmp(px(c, x, y), px(c, 0, 0), 4) != 0) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  return b;
}

TEST(AutoCenter, NotesForWholePicturesAndMissingObjects) {
  Image rgb(40, 20, PixelLayout::Rgb8);
  std::fill(rgb.data.begin(), rgb.data.end(), uint8_t(10));
  struct Case {
    const char* name;
    Image in;
    std::optional<AutoCenterNote> note;
  };
  // The note depends on background pixels, not on the box. The two diagonals meet at the bottom in
  // columns 19 and 20 and their box is the full 40 x 20, yet clear pixels remain, so no note is
  // given. Alpha 8 against 7 pins the default threshold as inclusive.
  const Case cases[] = {
      {"no alpha channel", rgb, AutoCenterNote::whole_image},
      {"every pixel opaque", cutout(40, 20, rect(0, 0, 40, 20)), AutoCenterNote::whole_image},
      {"every pixel at the threshold", cutout(40, 20, rect(0, 0, 40, 20, 8)), AutoCenterNote::whole_image},
      {"fully transparent", cutout(40, 20, rect(0, 0, 0, 0)), AutoCenterNote::no_object},
      {"below the threshold", cutout(40, 20, rect(5, 5, 30, 15, 7)), AutoCenterNote::no_object},
      {"object spanning the picture",
       cutout(40, 20, [](uint32_t x, uint32_t y) -> uint8_t { return x == y || x == 39 - y ? 255 : 0; }), std::nullopt},
      {"object inside", cutout(40, 20, rect(10, 5, 20, 15)), std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = autocenter_image(c.in, canvas(100, 80), true);
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(r->note, c.note) << c.name;
    EXPECT_EQ(r->canvas.layout, PixelLayout::Rgba8);
    EXPECT_EQ(r->canvas.width, 100u);
    EXPECT_EQ(r->canvas.height, 80u);
  }
}

TEST(AutoCenter, BackgroundsAndModes) {
  const Image clear = cutout(10, 10, rect(0, 0, 0, 0));
  struct Case {
    Background bg;
    bool keep_alpha;
    std::array<uint8_t, 4> corner;
  };
  // A transparent background without keep_alpha must turn white, since the output could not hold
  // the transparency. The first row expects colour bytes under zero alpha, which shows that the
  // picture is copied and not blended.
  const Case cases[] = {
      {Background::transparent, true, {0, 255, 40, 0}},  // copy mode: the picture's own bytes land
      {Background::transparent, false, {255, 255, 255, 255}},
      {Background::white, true, {255, 255, 255, 255}},
      {Background::custom, true, {1, 2, 3, 255}},
  };
  for (const Case& c : cases) {
    AutoCenterOptions o = canvas(10, 10);  // same size: nothing is resampled
    o.background = c.bg;
    o.color = {1, 2, 3};
    o.paddingPct = 0;
    auto r = autocenter_image(clear, o, c.keep_alpha);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->note, AutoCenterNote::no_object);
    EXPECT_EQ(std::memcmp(px(r->canvas, 0, 0), c.corner.data(), 4), 0) << int(c.bg);
  }
  // Transparent canvas around the object when the format keeps alpha.
  AutoCenterOptions o = canvas(50, 50);
  // The 10 x 10 object is not enlarged, so it covers 20 to 29 on both axes: (50 - 10) / 2 = 20.
  // Pixel 25 is therefore inside it and pixel 0 is canvas.
  o.background = Background::transparent;
  auto r = autocenter_image(cutout(20, 20, rect(5, 5, 15, 15)), o, true);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(px(r->canvas, 0, 0)[3], 0);
  EXPECT_EQ(px(r->canvas, 25, 25)[3], 255);
  EXPECT_EQ(px(r->canvas, 25, 25)[0], 200);
  // Half-transparent object on a custom canvas: trunc(255 * (s * a + d * (1 - a))), a = 128 / 255;
  // blue 0 over 10 gives 4 (rounding would give 5).
  Image veil(4, 4, PixelLayout::Rgba8);
  // Green blends to (100 * 128 + 50 * 127) / 255 = 75.1, which becomes 75; red is 200 on both
  // sides and must stay 200.
  const std::array<uint8_t, 4> half{200, 100, 0, 128};
  for (size_t i = 0; i < veil.data.size(); i += 4)
    std::copy(half.begin(), half.end(), veil.data.begin() + ptrdiff_t(i));
  veil.data[3] = 0;  // one clear pixel: framed as a cut-out, not as an opaque picture
  o = canvas(4, 4);
  o.background = Background::custom;
  o.color = {200, 50, 10};
  o.paddingPct = 0;
  o.allowUpscale = true;
  r = autocenter_image(veil, o, true);
  ASSERT_TRUE(r.ok());
  const std::array<uint8_t, 4> blended{200, 75, 4, 255};
  // The clear pixel at (0, 0) leaves the box at 4 x 4, the same as the canvas, so nothing is
  // resampled and (2, 2) shows the blend alone.
  EXPECT_EQ(std::memcmp(px(r->canvas, 2, 2), blended.data(), 4), 0);
}

TEST(AutoCenter, SinglePixelObject) {
  // One pixel is a valid object when nothing larger stands beside it; speck removal must not empty
  // the picture.
  const Image dot = cutout(31, 31, rect(3, 20, 4, 21));
  AutoCenterOptions o = canvas(101, 101);
  auto r = autocenter_image(dot, o, true);
  ASSERT_TRUE(r.ok());
  // Without enlarging, the pixel stays 1 x 1 and lands at (101 - 1) / 2 = 50.
  EXPECT_TRUE(drawn(r->canvas) == (Box{50, 50, 50, 50}));
  EXPECT_EQ(px(r->canvas, 50, 50)[0], 200);
  o.allowUpscale = true;
  // The enlarged dot starts at (101 - 85) / 2 = 8 and ends at 8 + 85 - 1 = 92. One source pixel
  // has no neighbours to mix with, so its edges stay sharp.
  r = autocenter_image(dot, o, true);
  ASSERT_TRUE(r.ok());
  // 8% padding: round(0.84 * 101) = 85 pixels, centred.
  EXPECT_TRUE(drawn(r->canvas) == (Box{8, 8, 92, 92}));
}

TEST(AutoCenter, ThresholdIsClampedToUsefulValues) {
  // Both patches hold 100 pixels, so the faint one cannot be dropped as a speck and only the
  // threshold decides. At 1 the box spans 10 to 39; at 2 it shrinks to the solid square.
  const Image faint = cutout(40, 40, [](uint32_t x, uint32_t y) -> uint8_t {
    if (x >= 10 && x < 20 && y >= 10 && y < 20) return 255;
    if (x >= 30 && y >= 30) return 1;  // far corner barely there
    return 0;
  });
  auto frame = [&](uint8_t t) {
    AutoCenterOptions o = canvas(60, 60);
    o.alphaThreshold = t;
    // Haze handling could raise the cut-off by itself and blur what the threshold does.
    o.ignoreHaze = false;
    return autocenter_image(faint, o, true).value().canvas;
  };
  // Threshold 0 would count clear pixels as object, so it has to act as 1.
  EXPECT_EQ(frame(0), frame(1));
  EXPECT_NE(frame(1), frame(2));
  // At an unclamped 255 the right half, with alpha 254, would be background. Treating 255 as 254
  // keeps nearly opaque pictures whole.
  const Image opaque_edge = cutout(40, 40, [](uint32_t x, uint32_t) -> uint8_t { return x < 20 ? 255 : 254; });
  for (uint8_t t : std::to_array<uint8_t>({254, 255})) {
    AutoCenterOptions o = canvas(60, 60);
    o.alphaThreshold = t;
    EXPECT_EQ(autocenter_image(opaque_edge, o, true).value().note, AutoCenterNote::whole_image) << int(t);
  }
}

TEST(ObjectBox, ComponentsAndSpecks) {
  struct Case {
    const char* name;
    Alpha alpha;
    ObjectStatus status;
    uint32_t x, y, w, h;
    uint64_t kept, dropped;
  };
  // Against the 2000-pixel block, 20 pixels is exactly 1% and stays, while 15 is dropped and must
  // not stretch the box. Keeping the 20 widens it to columns 10 to 94 and rows 10 to 90, hence 85
  // x 81. Corner contact needs diagonal neighbours to count as touching. The arms of the U start
  // as two components and join only in row 30, so earlier labels must be merged to give kept = 1.
  const Case cases[] = {
      {"speck of 15 beside 2000",
       [](uint32_t x, uint32_t y) -> uint8_t {
         return (x >= 10 && x < 60 && y >= 10 && y < 50) || (x >= 80 && x < 95 && y == 90) ? 255 : 0;
       },
       ObjectStatus::found, 10, 10, 50, 40, 1, 1},
      {"speck of 20 is kept",
       [](uint32_t x, uint32_t y) -> uint8_t {
         return (x >= 10 && x < 60 && y >= 10 && y < 50) || (x >= 75 && x < 95 && y == 90) ? 255 : 0;
       },
       ObjectStatus::found, 10, 10, 85, 81, 2, 0},
      {"corner contact joins",
       [](uint32_t x, uint32_t y) -> uint8_t {
         return (x < 5 && y < 5) || (x >= 5 && x < 8 && y >= 5 && y < 8) ? 255 : 0;
       },
       ObjectStatus::found, 0, 0, 8, 8, 1, 0},
      {"U shape merges late",
       [](uint32_t x, uint32_t y) -> uint8_t {
         return (y < 30 && (x == 20 || x == 40)) || (y == 30 && x >= 20 && x <= 40) ? 255 : 0;
       },
       ObjectStatus::found, 20, 0, 21, 31, 1, 0},
      {"nothing", rect(0, 0, 0, 0), ObjectStatus::none, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ObjectBox b = object_box(cutout(100, 100, c.alpha), 8);
    EXPECT_EQ(b.status, c.status) << c.name;
    if (c.status == ObjectStatus::none) {
      // With nothing found, the background count still covers the full 100 x 100, and the box
      // fields are not compared.
      EXPECT_EQ(b.background_pixels, 10000u);
      continue;
    }
    EXPECT_EQ(b.x, c.x) << c.name;
    EXPECT_EQ(b.y, c.y) << c.name;
    EXPECT_EQ(b.width, c.w) << c.name;
    EXPECT_EQ(b.height, c.h) << c.name;
    EXPECT_EQ(b.kept, c.kept) << c.name;
    EXPECT_EQ(b.dropped, c.dropped) << c.name;
  }
}

TEST(ObjectBox, TooManyRunsGivesTheBoundingBox) {
  // Alternate columns make 2001 runs a row: past the run limit after 1000 rows. A lone speck far
  // away would be dropped by the component search, but bounds-only keeps every pixel.
  const Image stripes = cutout(4002, 1011, [](uint32_t x, uint32_t y) -> uint8_t {
    // This pixel comes after the limit is passed, so the box has to keep growing once run records
    // are given up. It alone pushes the right edge to column 4001.
    if (y == 1010) return x == 4001 ? 255 : 0;
    return y >= 1 && x % 2 == 0 ? 255 : 0;
  });
  const ObjectBox b = object_box(stripes, 8);
  // Rows 1 to 1009 would need 1009 * 2001 = 2,019,009 runs, above the limit of 2,000,000.
  EXPECT_EQ(b.status, ObjectStatus::bounds_only);
  EXPECT_EQ(b.x, 0u);
  EXPECT_EQ(b.y, 1u);
  EXPECT_EQ(b.width, 4002u);
  EXPECT_EQ(b.height, 1010u);
  // Components are not counted in this mode, so both counters stay 0 even though pixels were
  // found.
  EXPECT_EQ(b.kept, 0u);
  EXPECT_EQ(b.dropped, 0u);
  // The background count must cover the full picture too, including rows read after the fallback:
  // 4,046,022 - 2,019,010 = 2,027,012.
  EXPECT_EQ(b.background_pixels, 4002u * 1011u - (1009u * 2001u + 1));
}

TEST(HazeThreshold, LowerMedianHalved) {
  struct Case {
    std::vector<uint8_t> alphas;
    uint8_t t, out;
  };
  // Only alphas at or above the threshold enter the median. Sorted, 10, 255, 255, 255 has lower
  // median 255, and integer halving gives 127. For 9, 9, 9, 255 the half is 4, so the result is
  // held at the threshold 8.
  const Case cases[] = {
      {{0, 0, 0}, 8, 8},  // nothing at or above the threshold
      {{255, 255, 255, 10}, 8, 127},
      {{20, 20, 200, 200}, 8, 10},  // lower median 20
      {{9, 9, 9, 255}, 8, 8},       // never below the threshold
      {{100, 100, 30, 30, 30}, 50, 50},
  };
  for (const Case& c : cases) {
    Image img = cutout(uint32_t(c.alphas.size()), 1, [&](uint32_t x, uint32_t) { return c.alphas[x]; });
    EXPECT_EQ(haze_threshold(img, c.t), c.out);
  }
}

TEST(AutoCenter, HazeDoesNotPullTheObjectOffCentre) {
  // A solid square with a faint glow trailing far to the right.
  const Image img = cutout(200, 100, [](uint32_t x, uint32_t y) -> uint8_t {
    if (x >= 20 && x < 60 && y >= 30 && y < 70) return 255;
    if (x >= 60 && x < 190 && y >= 45 && y < 55) return 12;
    return 0;
  });
  // The square has 1600 pixels and the glow 130 * 10 = 1300, so the median alpha is 255 and the
  // cut-off 127. The glow at 12 then has no say in the box.
  AutoCenterOptions o = canvas(100, 100);
  o.paddingPct = 10;
  auto r = autocenter_image(img, o, true);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->note, std::nullopt);
  // The solid square (scale 1: 40 px, under 80) sits in the middle of the canvas.
  int first = -1, last = -1;
  // Row 50 of the canvas is source row 50, which crosses both square and glow. Matching the exact
  // object colour leaves the blended glow out of the measured span.
  for (uint32_t x = 0; x < 100; ++x)
    if (px(r->canvas, x, 50)[0] == 200 && px(r->canvas, x, 50)[1] == 30) {
      if (first < 0) first = int(x);
      last = int(x);
    }
  EXPECT_EQ(first, 30);
  EXPECT_EQ(last, 69);
  EXPECT_NE(px(r->canvas, 80, 50)[1], 255);  // the glow still shows, blended
  // Blended in integers with rounding: (40 * 12 + 255 * 243 + 127) / 255 = 245 in blue, where the
  // truncating float blend of the plain path would give 244.
  const std::array<uint8_t, 4> glow{252, 244, 245, 255};
  EXPECT_EQ(std::memcmp(px(r->canvas, 80, 50), glow.data(), 4), 0);
  // Without haze handling the whole glow decides the frame and the square moves left.
  o.ignoreHaze = false;
  r = autocenter_image(img, o, true);
  ASSERT_TRUE(r.ok());
  // With the glow counted, the box is 170 pixels wide and is scaled to the 80-pixel inner width,
  // so drawing begins near x = 10 and not at 30.
  EXPECT_LT(drawn(r->canvas).x0, 20u);
}

TEST(CanvasPlacement, PaddingAndScale) {
  struct Case {
    uint32_t w, h, cw, ch;
    float pad;
    bool up;
    CanvasPlacement out;
  };
  // Padding applies per side: 8% of 1000 leaves 840, placed at 80. Negative padding acts as 0, 50
  // as 40, and NaN as the default 8. In the last case the inner side is round(0.2 * 3) = 1 and the
  // height would scale to almost nothing, so both sides are held at 1 or more.
  const Case cases[] = {
      {100, 100, 1000, 1000, 8, false, {100, 100, 450, 450}},
      {100, 100, 1000, 1000, 8, true, {840, 840, 80, 80}},
      {100, 100, 1000, 1000, -5, true, {1000, 1000, 0, 0}},
      {100, 100, 1000, 1000, 50, true, {200, 200, 400, 400}},
      {100, 100, 1000, 1000, NAN, true, {840, 840, 80, 80}},
      {3000, 1000, 1000, 1000, 0, false, {1000, 333, 0, 333}},
      {1, 1, 10, 11, 0, false, {1, 1, 4, 5}},  // odd remainder goes right and down
      {5000, 1, 3, 3, 40, false, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    AutoCenterOptions o;
    o.paddingPct = c.pad;
    o.allowUpscale = c.up;
    EXPECT_EQ(canvas_placement(c.w, c.h, c.cw, c.ch, o), c.out) << c.w << "x" << c.h << " pad " << c.pad;
  }
}

TEST(AutoCenter, CanvasSizeRules) {
  struct Case {
    uint32_t pw, ph, w, h;
    bool ok;
    uint32_t cw, ch;
    // Compared only for failing cases; successful rows leave it value-initialised.
    CoreErrorKind kind;
  };
  // A zero side is filled from the picture separately for width and height, without keeping the
  // aspect. The limit of 20000 is itself allowed. A picture side of 0 is an error when the canvas
  // has to take its size from it.
  const Case cases[] = {
      {3000, 2000, 0, 0, true, 3000, 2000, {}},
      {3000, 2000, 1200, 0, true, 1200, 2000, {}},
      {3000, 2000, 20000, 20000, true, 20000, 20000, {}},
      {3000, 2000, 20001, 10, false, 0, 0, CoreErrorKind::invalidOptions},
      {0, 2000, 0, 100, false, 0, 0, CoreErrorKind::corrupt},
  };
  for (const Case& c : cases) {
    const auto r = autocenter_canvas_size(c.pw, c.ph, canvas(c.w, c.h));
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r->width, c.cw);
      EXPECT_EQ(r->height, c.ch);
    } else {
      EXPECT_EQ(r.error().kind, c.kind);
    }
  }
  EXPECT_EQ(autocenter_canvas_size(10, 10, canvas(20001, 10)).error().message,
            "Maximum output size is 20000 px per side");
  EXPECT_EQ(autocenter_image(Image(0, 0, PixelLayout::Rgba8), canvas(0, 10), true).error().message,
            "Source has zero size");
  Image short_rgba16(30, 20, PixelLayout::Rgba16);
  // A 30 x 20 picture at 8 bytes per pixel needs 4800 bytes. With only 100 there, the mismatch
  // must come back as an error before pixels are converted.
  short_rgba16.data.resize(100);
  EXPECT_EQ(autocenter_image(short_rgba16, canvas(40, 40), true).error().kind, CoreErrorKind::internal);
  // An empty picture with a fixed canvas gives the bare canvas.
  for (PixelLayout l : {PixelLayout::Rgb8, PixelLayout::Rgba8}) {
    auto empty = autocenter_image(Image(0, 0, l), canvas(8, 8), true);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->canvas.width, 8u);
    EXPECT_EQ(px(empty->canvas, 4, 4)[0], 255);
  }
  // Canvas 0 x 0 takes the picture's size.
  auto r = autocenter_image(cutout(30, 20, rect(5, 5, 10, 10)), canvas(0, 0), true);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->canvas.width, 30u);
  EXPECT_EQ(r->canvas.height, 20u);
}

TEST(AutoCenter, WideAndGreyLayoutsBecomeRgba8) {
  Image la16(20, 20, PixelLayout::La16);
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 20; ++x) {
      // Two 16-bit samples, grey then alpha, make 4 bytes per pixel. They are copied with memcpy
      // because the row is a byte pointer.
      const uint16_t v[2] = {40000, uint16_t(x >= 5 && x < 10 && y >= 5 && y < 10 ? 65535 : 0)};
      std::memcpy(la16.row(y) + size_t(x) * 4, v, 4);
    }
  auto r = autocenter_image(la16, canvas(40, 40), false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->note, std::nullopt);
  EXPECT_EQ(r->canvas.layout, PixelLayout::Rgba8);
  const Box b = drawn(r->canvas);
  // The 5-pixel object starts at (40 - 5) / 2 = 17, with the odd pixel of margin on the right, and
  // ends at 21.
  EXPECT_EQ(b.x0, 17u);
  EXPECT_EQ(b.x1, 21u);
  // Grey 40000 scales to 40000 * 255 / 65535 = 155.6, so 156 is expected in 8 bits.
  EXPECT_EQ(px(r->canvas, 18, 18)[0], 156);
}

TEST(AutoCenter, NoisyCutoutsAlwaysGiveTheCanvas) {
  // Seeded noise in alpha, sizes and options: every combination frames without reading or writing
  // outside a picture (the sanitizers watch) and gives exactly the canvas asked for.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    // Unsigned overflow wraps by definition, which serves as the generator's modulus. The low 8
    // bits are shifted out because they repeat quickly in such a generator. n must not be 0.
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 60; ++round) {
    const uint32_t w = 1 + next(40), h = 1 + next(40), density = next(100);
    const Image img = cutout(
        w, h, [&](uint32_t, uint32_t) -> uint8_t { return next(100) < density ? uint8_t(next(256)) : 0; });
    AutoCenterOptions o = canvas(next(3) == 0 ? 0 : 1 + next(60), 1 + next(60));
    // Runs from -10 to 49, so both ends of the padding clamp are crossed.
    o.paddingPct = float(next(60)) - 10.0f;
    o.allowUpscale = next(2) == 1;
    o.alphaThreshold = uint8_t(next(256));
    o.ignoreHaze = next(4) != 0;
    o.background = Background(next(3));
    auto r = autocenter_image(img, o, next(2) == 1);
    ASSERT_TRUE(r.ok()) << round;
    // Only the width is sometimes 0 and then follows the picture; the height is drawn from 1
    // upwards, so it is compared directly.
    EXPECT_EQ(r->canvas.width, o.width == 0 ? w : o.width) << round;
    EXPECT_EQ(r->canvas.height, o.height) << round;
  }
}

TEST(AutoCenterOrResize, FormatFollowsTheBackground) {
  struct Case {
    FormatChoice choice;
    Background bg;
    OutputFormat in, out;
    uint8_t corner_alpha;
  };
  // Only a JPEG that came from "source" may switch to PNG. An explicit JPEG choice is kept, so its
  // transparent background has to become opaque.
  const Case cases[] = {
      {FormatChoice::source, Background::transparent, OutputFormat::jpeg, OutputFormat::png, 0},
      {FormatChoice::jpeg, Background::transparent, OutputFormat::jpeg, OutputFormat::jpeg, 255},
      {FormatChoice::source, Background::white, OutputFormat::jpeg, OutputFormat::jpeg, 255},
      {FormatChoice::source, Background::transparent, OutputFormat::webp, OutputFormat::webp, 0},
      {FormatChoice::png, Background::custom, OutputFormat::png, OutputFormat::png, 255},
  };
  Image jpeg_like(40, 30, PixelLayout::Rgb8);
  std::fill(jpeg_like.data.begin(), jpeg_like.data.end(), uint8_t(90));
  for (const Case& c : cases) {
    ResizeOptions resize;
    resize.format = c.choice;
    AutoCenterOptions o = canvas(50, 50);
    o.background = c.bg;
    auto r = autocenter_or_resize(jpeg_like, resize, o, c.in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->format, c.out);
    EXPECT_EQ(r->note, AutoCenterNote::whole_image);
    EXPECT_EQ(r->picture.layout, PixelLayout::Rgba8);
    // The padding keeps the 40 x 30 picture away from the corner, so this alpha belongs to the
    // canvas background.
    EXPECT_EQ(px(r->picture, 0, 0)[3], c.corner_alpha);
  }
}

TEST(AutoCenterOrResize, DisabledIsThePlainResize) {
  ResizeOptions resize;
  resize.width = 20;
  resize.keepAspect = true;
  Image rgb(40, 30, PixelLayout::Rgb8);
  auto r = autocenter_or_resize(rgb, resize, AutoCenterOptions{}, OutputFormat::jpeg);
  ASSERT_TRUE(r.ok());
  // The disabled path must not convert to RGBA: the three-channel layout survives, and 40 x 30 at
  // width 20 gives height 15.
  EXPECT_EQ(r->picture.layout, PixelLayout::Rgb8);
  EXPECT_EQ(r->picture.width, 20u);
  EXPECT_EQ(r->picture.height, 15u);
  EXPECT_EQ(r->format, OutputFormat::jpeg);
  EXPECT_EQ(r->note, std::nullopt);
  resize.width = 0;
  // Errors from the plain resize have to reach the caller with their kind unchanged.
  EXPECT_EQ(autocenter_or_resize(rgb, resize, AutoCenterOptions{}, OutputFormat::jpeg).error().kind,
            CoreErrorKind::invalidOptions);
}

TEST(AutoCenterOrResize, OutputDimensionsWithoutDecoding) {
  ResizeOptions resize;
  resize.width = 1200;
  resize.height = 1200;
  resize.keepAspect = true;
  struct Case {
    bool enabled;
    uint32_t cw, ch, sw, sh;
    bool ok;
    uint32_t w, h;
  };
  // When centring is on, the 1200 x 1200 resize box is ignored: 3000 x 2000 stays as it is. When
  // off, 4000 x 3000 is scaled by 0.3 to 1200 x 900.
  const Case cases[] = {
      {false, 0, 0, 4000, 3000, true, 1200, 900},  {true, 0, 0, 3000, 2000, true, 3000, 2000},
      {true, 800, 0, 3000, 2000, true, 800, 2000}, {true, 20001, 10, 3000, 2000, false, 0, 0},
      {false, 0, 0, 0, 600, false, 0, 0},
  };
  for (const Case& c : cases) {
    AutoCenterOptions o = canvas(c.cw, c.ch);
    // canvas() turns centring on, so the case has to set the switch afterwards.
    o.enabled = c.enabled;
    const auto r = output_dimensions(c.sw, c.sh, resize, o);
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r->width, c.w);
      EXPECT_EQ(r->height, c.h);
    }
  }
}

}  // namespace
}  // namespace lumeto

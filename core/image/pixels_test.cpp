/*
 * Checks the layout conversions and the compositing on tiny one-row pictures whose expected bytes
 * can be worked out by hand. A table covers conversions down to or within 8 bits, a second test
 * covers widening and buffer reuse, and a third covers flattening.
 */
#include "core/image/pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace lumeto {
namespace {

// The width is the sample count divided by the channels, so the list should hold whole pixels. T
// must have the layout's sample size, because memcpy takes its length from the image and not from
// the list.
template <class T>
Image make(PixelLayout l, std::initializer_list<T> samples) {
  Image img(uint32_t(samples.size() / channel_count(l)), 1, l);
  std::memcpy(img.data.data(), std::data(samples), img.data.size());
  return img;
}

std::vector<uint8_t> bytes(const Image& img) { return img.data; }

// The luma row shows that rounding happens once, on the sum: the three primaries give 54, 182 and
// 18, which add up to 254, yet white gives 255. In the 16-bit row, 25829 + 128 = 25957 is exactly
// 101 * 257.
TEST(Pixels, ConversionsTo8Bit) {
  struct Case {
    const char* what;
    Image src;
    PixelLayout to;
    std::vector<uint8_t> want;
  } cases[] = {
      {"grey to rgb", make<uint8_t>(PixelLayout::L8, {7, 200}), PixelLayout::Rgb8, {7, 7, 7, 200, 200, 200}},
      {"grey+alpha to rgba", make<uint8_t>(PixelLayout::La8, {9, 3}), PixelLayout::Rgba8, {9, 9, 9, 3}},
      {"rgb to rgba is opaque", make<uint8_t>(PixelLayout::Rgb8, {1, 2, 3}), PixelLayout::Rgba8, {1, 2, 3, 255}},
      {"rgba to rgb drops alpha", make<uint8_t>(PixelLayout::Rgba8, {1, 2, 3, 0}), PixelLayout::Rgb8, {1, 2, 3}},
      {"rec 709 luma",
       make<uint8_t>(PixelLayout::Rgb8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}),
       PixelLayout::L8,
       {54, 182, 18, 255}},
      {"16-bit rounds, 65534 is 255",
       make<uint16_t>(PixelLayout::La16, {257 * 100 + 129, 65534}),
       PixelLayout::La8,
       {101, 255}},
      {"16-bit 128 is 0, 129 is 1", make<uint16_t>(PixelLayout::L16, {128, 129}), PixelLayout::L8, {0, 1}},
      {"float clamps and rounds",
       make<float>(PixelLayout::Rgb32F, {-1.0f, 0.5f, 2.0f}),
       PixelLayout::Rgb8,
       {0, 128, 255}},
      {"float NaN is 0",
       make<float>(PixelLayout::Rgba32F, {NAN, 0.0f, 1.0f, 1.0f}),
       PixelLayout::Rgba8,
       {0, 0, 255, 255}},
  };
  for (auto& c : cases) {
    Image out = convert_layout(std::move(c.src), c.to);
    EXPECT_EQ(out.layout, c.to) << c.what;
    EXPECT_EQ(bytes(out), c.want) << c.what;
  }
}

TEST(Pixels, WideningRoundTripsAndSameLayoutMoves) {
  Image grey = make<uint8_t>(PixelLayout::La8, {0, 1, 128, 254, 255, 77});
  for (PixelLayout wide : {PixelLayout::La16, PixelLayout::Rgba16, PixelLayout::Rgba32F, PixelLayout::Rgb16}) {
    Image back = convert_layout(convert_layout(grey, wide), PixelLayout::La8);
    // Rgb16 has no alpha, so the way back fills in 255 and the original alphas 1, 254 and 77 are
    // lost; only the layouts with alpha can restore the picture.
    if (has_alpha(wide)) {
      EXPECT_EQ(back, grey) << int(wide);
    }
  }
  Image w = convert_layout(make<uint8_t>(PixelLayout::L8, {1}), PixelLayout::Rgb16);
  uint16_t s[3];
  std::memcpy(s, w.data.data(), 6);
  EXPECT_EQ(s[0], 257);
  EXPECT_EQ(s[2], 257);

  Image same = make<uint8_t>(PixelLayout::Rgb8, {1, 2, 3});
  const uint8_t* before = same.data.data();
  Image moved = to_rgb8(std::move(same));
  // An equal data pointer proves that the vector was moved and not copied.
  EXPECT_EQ(moved.data.data(), before);
}

// The three pixels share one colour and differ in alpha: opaque keeps it, transparent shows the
// background, and 128 blends.
TEST(Pixels, FlattenOntoColour) {
  Image rgba = make<uint8_t>(PixelLayout::Rgba8, {200, 100, 0, 255, 200, 100, 0, 0, 200, 100, 0, 128});
  Image out = flatten_onto(rgba, {255, 255, 255});
  EXPECT_EQ(out.layout, PixelLayout::Rgb8);
  // floor((200*128 + 255*127)/255) = 227, floor((100*128+255*127)/255) = 177, floor(255*127/255) = 127
  EXPECT_EQ(bytes(out), (std::vector<uint8_t>{200, 100, 0, 255, 255, 255, 227, 177, 127}));
  // Without alpha the background plays no part, so the grey is merely repeated.
  EXPECT_EQ(bytes(flatten_onto(make<uint8_t>(PixelLayout::L8, {5}), {0, 0, 0})), (std::vector<uint8_t>{5, 5, 5}));
}

}  // namespace
}  // namespace lumeto

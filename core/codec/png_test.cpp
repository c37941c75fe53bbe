#include "core/codec/png.h"

#include <gtest/gtest.h>

#include <png.h>

#include "core/testing/pictures.h"

namespace lumeto {
namespace {

std::span<const uint8_t> span_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

uint32_t crc32_of(const uint8_t* p, size_t n) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A PNG whose header claims another size, depth and colour type, with a valid checksum: what a
// hostile file needs to get past libpng's first checks.
std::string with_header(std::string png, uint32_t w, uint32_t h, uint8_t depth, uint8_t colour) {
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + size_t(i)] = char(uint8_t(v >> (24 - 8 * i)));
  };
  put32(16, w);
  put32(20, h);
  png[24] = char(depth);
  png[25] = char(colour);
  put32(29, crc32_of(reinterpret_cast<const uint8_t*>(png.data()) + 12, 17));
  return png;
}

TEST(GreyPng, RoundTripsEverySampleAndRefusesWrongSizes) {
  std::vector<uint8_t> samples(7 * 5);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 37);
  auto png = encode_grey_png(samples, 7, 5);
  ASSERT_TRUE(png.ok()) << png.error().message;
  EXPECT_EQ((*png)[25], PNG_COLOR_TYPE_GRAY);  // IHDR colour type: grey, no alpha
  EXPECT_EQ((*png)[24], 8);
  auto back = decode_png_bytes(*png, 1 << 20);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back->layout, PixelLayout::L8);
  EXPECT_EQ(back->width, 7u);
  EXPECT_EQ(back->height, 5u);
  EXPECT_EQ(back->data, samples);

  EXPECT_EQ(encode_grey_png(samples, 7, 4).error().kind, CoreErrorKind::invalidOptions);
  EXPECT_EQ(encode_grey_png({}, 0, 5).error().kind, CoreErrorKind::invalidOptions);
}

TEST(PngBytes, HostileFilesAreErrors) {
  const std::string good = testing::encode_png(testing::pattern_rgb(4, 3));
  struct Case { const char* name; std::string bytes; uint64_t limit; CoreErrorKind kind; std::string message; };
  const Case cases[] = {
      {"empty", "", 1 << 20, CoreErrorKind::corrupt, "File is empty (0 bytes)"},
      {"not a PNG", "GIF89a......", 1 << 20, CoreErrorKind::unsupported, "Not a PNG file"},
      {"a JPEG", testing::encode_jpeg(testing::pattern_rgb(4, 3)), 1 << 20, CoreErrorKind::unsupported, "Not a PNG file"},
      {"signature only", good.substr(0, 8), 1 << 20, CoreErrorKind::corrupt, "failed to fill whole buffer"},
      {"cut in the pixels", good.substr(0, good.size() - 20), 1 << 20, CoreErrorKind::corrupt, ""},
      {"header checksum wrong", [&] { std::string b = good; b[20] ^= 1; return b; }(), 1 << 20,
       CoreErrorKind::corrupt, "IHDR: CRC error"},
      {"beyond the pixel limit", with_header(good, 20000, 20000, 8, PNG_COLOR_TYPE_GRAY), 1ull << 40,
       CoreErrorKind::tooLarge, "Image too large: 20000\u00d720000"},
      {"beyond the caller's limit", with_header(good, 4000, 4000, 16, PNG_COLOR_TYPE_RGB_ALPHA), 1 << 20,
       CoreErrorKind::tooLarge, "Memory limit exceeded"},
      {"zero width", with_header(good, 0, 3, 8, PNG_COLOR_TYPE_RGB), 1 << 20, CoreErrorKind::corrupt, ""},
      {"bad depth for the type", with_header(good, 4, 3, 4, PNG_COLOR_TYPE_RGB), 1 << 20, CoreErrorKind::corrupt, ""},
  };
  for (const Case& c : cases) {
    auto r = decode_png_bytes(span_of(c.bytes), c.limit);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message) << c.name;
    }
  }
  // The same file decodes under a limit that holds it.
  auto ok = decode_png_bytes(span_of(good), 1 << 20);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, testing::pattern_rgb(4, 3));
}

}  // namespace
}  // namespace lumeto

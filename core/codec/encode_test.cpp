/*
 * Checks the picture encoders by their results: the quality search runs against a fake encoder
 * whose file sizes are exact arithmetic, and the real encoders run on small synthetic pictures.
 * Most outputs go back through the project's own decoder, by way of an in-memory file, so a layout
 * or size check there depends on encoder and decoder agreeing. Lossless WebP is read with libwebp
 * directly, which allows a byte-for-byte comparison. The last test covers pictures that must be
 * refused.
 */
#include "core/codec/encode.h"

#include <gtest/gtest.h>

#include <map>

#include <webp/decode.h>

#include "core/codec/probe.h"
#include "core/testing/memory_fs.h"

namespace lumeto {
namespace {

TEST(JpegQualitySearch, TriesQualitiesInTheOrderOfTheSearch) {
  // Sizes grow by 100 bytes per quality step: quality q makes a file of 100 * q bytes.
  struct Case {
    uint8_t quality;
    uint64_t target;
    std::vector<int> tried;
    int used;
    bool missed;
  };
  // Second row of the search, target 5000: 90 gives 9000 bytes, too big, and 20 gives 2000, which
  // fits, so the answer lies in 20..90. The midpoint 55 is too big, 37, 46 and 50 fit, 52 and 51
  // do not. With 50 fitting and 51 too big the range is closed, and 50 is used although 51 was
  // tried last.
  const Case cases[] = {
      {90, 100000, {90}, 90, false},  // the first try fits
      {90, 9000, {90}, 90, false},    // exactly the target fits
      {90, 5000, {90, 20, 55, 37, 46, 50, 52, 51}, 50, false},
      {90, 8999, {90, 20, 55, 72, 81, 85, 87, 88, 89}, 89, false},  // never retries 90
      {90, 1999, {90, 20}, 20, true},                               // even 20 is too big
      {15, 1000, {15, 15}, 15, true},                               // lo = quality when below 20
      {21, 2050, {21, 20}, 20, false},                              // the loop does not run
      {0, 50, {1, 1}, 1, true},                                     // 0 acts as 1
      {255, 10000, {100}, 100, false},                              // above 100 acts as 100
      {100, 2500, {100, 20, 60, 40, 30, 25, 27, 26}, 25, false},
  };
  for (const Case& c : cases) {
    std::vector<int> tried;
    auto fake = [&](uint8_t q) -> Result<Bytes> {
      tried.push_back(q);
      // The length drives the search, and the fill value marks which call produced the bytes, so
      // the test can tell that the kept encoding belongs to the reported quality.
      return Bytes(size_t(q) * 100, uint8_t(q));
    };
    auto r = search_jpeg_quality(c.quality, c.target, fake);
    ASSERT_TRUE(r);
    EXPECT_EQ(tried, c.tried) << "quality " << int(c.quality) << " target " << c.target;
    EXPECT_EQ(r->qualityUsed, uint8_t(c.used));
    EXPECT_EQ(r->targetMissed, c.missed);
    EXPECT_EQ(r->bytes, Bytes(size_t(c.used) * 100, uint8_t(c.used)));  // the encoding of that quality
  }
}

// Quality 20 has already fitted the target (2000 of 5000 bytes) when 55 fails, yet the result is
// the error and not that earlier encoding.
TEST(JpegQualitySearch, StopsAtTheFirstEncoderError) {
  std::vector<int> tried;
  auto fake = [&](uint8_t q) -> Result<Bytes> {
    tried.push_back(q);
    if (q == 55) return core_error(CoreErrorKind::internal, "boom");
    return Bytes(size_t(q) * 100);
  };
  auto r = search_jpeg_quality(90, 5000, fake);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "boom");
  EXPECT_EQ(tried, (std::vector<int>{90, 20, 55}));
}

// The project's decoder reads the encoder's output back.
Image decode(const Bytes& bytes) {
  testing::MemoryFs fs;
  fs.put("/t/out", bytes);
  auto d = open_image(fs, "/t/out");
  // A failed decode gives a default Image instead of an error, so it shows up in the caller's
  // checks of layout and size.
  return d ? std::move(d->image) : Image();
}

// `px` must hold exactly one pixel in layout `l`: its size is also the stride, so a longer one
// would write past the end of the picture.
Image solid(uint32_t w, uint32_t h, PixelLayout l, std::vector<uint8_t> px) {
  Image im(w, h, l);
  for (size_t i = 0; i < im.pixel_count(); ++i) std::copy(px.begin(), px.end(), im.data.begin() + i * px.size());
  return im;
}

TEST(EncodeImage, JpegFlattensOntoTheModesBackground) {
  const Image half_red = solid(16, 16, PixelLayout::Rgba8, {255, 0, 0, 128});
  struct Case {
    FitMode mode;
    Rgb pad;
    Rgb want;
  };
  // Alpha 128 over white leaves green at 255 * 127 / 255 = 127, over black at 0, with red at 128.
  // The fit and fill cases carry a black padColor but expect white beneath, which proves that the
  // pad colour counts in pad mode alone.
  const Case cases[] = {{FitMode::fit, {0, 0, 0}, {255, 127, 127}},
                        {FitMode::fill, {0, 0, 0}, {255, 127, 127}},
                        {FitMode::pad, {0, 0, 0}, {128, 0, 0}}};
  for (const Case& c : cases) {
    ResizeOptions o;
    o.mode = c.mode;
    o.padColor = c.pad;
    o.quality = 100;
    auto r = encode_image(half_red, OutputFormat::jpeg, o, EditOptions{});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->qualityUsed, uint8_t(100));
    EXPECT_FALSE(r->targetMissed);
    const Image d = decode(r->bytes);
    ASSERT_EQ(d.layout, PixelLayout::Rgb8);
    // The picture is one flat colour, so its first pixel stands for all; the tolerance of 3
    // absorbs the rounding of JPEG's colour conversion and quantisation.
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(d.data[ch], c.want[ch], 3) << int(c.mode) << " channel " << ch;
  }
}

TEST(EncodeImage, JpegTargetSearchAndNoSearchCases) {
  Image noisy(64, 64, PixelLayout::L8);
  // Repeatable noise from a multiplicative hash. It compresses badly, which keeps the file sizes
  // at quality 20 and 90 well apart for the target chosen between them below.
  for (size_t i = 0; i < noisy.data.size(); ++i) noisy.data[i] = uint8_t((i * 2654435761u) >> 24);
  ResizeOptions o;
  o.quality = 90;
  EditOptions recipe;
  auto plain = encode_image(noisy, OutputFormat::jpeg, o, recipe);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->qualityUsed, uint8_t(90));
  const Image d = decode(plain->bytes);
  EXPECT_EQ(d.layout, PixelLayout::Rgb8);  // grey sources are written as colour
  EXPECT_EQ(d.width, 64u);

  recipe.compress.targetBytes = 0;  // zero sets no target
  EXPECT_EQ(encode_image(noisy, OutputFormat::jpeg, o, recipe)->bytes, plain->bytes);
  // Without a target the quality is reported as given, and encoded clamped to 1..100.
  for (auto [given, encoded] : {std::pair<uint8_t, uint8_t>{0, 1}, {255, 100}}) {
    ResizeOptions q = o;
    q.quality = given;
    auto r = encode_image(noisy, OutputFormat::jpeg, q, recipe);
    ASSERT_TRUE(r);
    // The target-size search differs here: it reports the clamped quality, 1 for 0 and 100 for
    // 255.
    EXPECT_EQ(r->qualityUsed, given);
    EXPECT_EQ(r->bytes, encode_jpeg(noisy, encoded, {255, 255, 255}).value());
  }

  auto q20 = encode_jpeg(noisy, 20, {255, 255, 255});
  ASSERT_TRUE(q20);
  // Halfway between the two sizes, quality 90 is too big and 20 fits, so the search has to halve
  // the range and should end strictly between them.
  recipe.compress.targetBytes = (q20->size() + plain->bytes.size()) / 2;
  auto mid = encode_image(noisy, OutputFormat::jpeg, o, recipe);
  ASSERT_TRUE(mid);
  EXPECT_FALSE(mid->targetMissed);
  EXPECT_LE(mid->bytes.size(), *recipe.compress.targetBytes);
  EXPECT_GT(*mid->qualityUsed, 20);
  EXPECT_LT(*mid->qualityUsed, 90);

  // No JPEG fits in 10 bytes. A missed target is still a success: the caller gets the encoding at
  // the lowest quality tried, with the flag set.
  recipe.compress.targetBytes = 10;
  auto missed = encode_image(noisy, OutputFormat::jpeg, o, recipe);
  ASSERT_TRUE(missed);
  EXPECT_TRUE(missed->targetMissed);
  EXPECT_EQ(missed->qualityUsed, uint8_t(20));
  EXPECT_EQ(missed->bytes, q20.value());

  // The recipe still holds the 10-byte target, so a PNG path that looked at it would report a
  // miss.
  auto png = encode_image(noisy, OutputFormat::png, o, recipe);  // PNG ignores the target
  ASSERT_TRUE(png);
  EXPECT_FALSE(png->qualityUsed);
  EXPECT_FALSE(png->targetMissed);
}

TEST(EncodePng, ChannelsFollowTransparencyAndLevelsAllDecode) {
  Image opaque = solid(8, 8, PixelLayout::Rgba8, {1, 2, 3, 255});
  Image grey_hole = solid(8, 8, PixelLayout::La8, {90, 255});
  // Byte 1 is the alpha of the first pixel; a single transparent pixel is enough to make the
  // output keep an alpha channel.
  grey_hole.data[1] = 0;
  Image deep(8, 8, PixelLayout::Rgb16);
  struct Case {
    const Image* picture;
    PixelLayout written;
  };
  // The fully opaque alpha channel is dropped, grey with transparency comes back as RGBA, and
  // 16-bit samples come back as 8-bit.
  const Case cases[] = {{&opaque, PixelLayout::Rgb8}, {&grey_hole, PixelLayout::Rgba8}, {&deep, PixelLayout::Rgb8}};
  for (const Case& c : cases) {
    for (PngLevel level : {PngLevel::fast, PngLevel::balanced, PngLevel::smallest}) {
      auto bytes = encode_png(*c.picture, level);
      ASSERT_TRUE(bytes) << bytes.error().message;
      EXPECT_EQ(decode(*bytes).layout, c.written);
    }
  }
  Image stripes(256, 64, PixelLayout::Rgb8);
  // The values repeat every 105 bytes and peak at 6 * 30 + 4 = 184, so nothing wraps and the
  // compressor has matches to find.
  for (size_t i = 0; i < stripes.data.size(); ++i) stripes.data[i] = uint8_t((i / 3) % 7 * 30 + (i % 5));
  EXPECT_LE(encode_png(stripes, PngLevel::smallest)->size(), encode_png(stripes, PngLevel::fast)->size());
  // Wider than libpng's default limit, well inside the format's.
  auto wide = encode_png(Image(1000001, 1, PixelLayout::L8), PngLevel::fast);
  ASSERT_TRUE(wide) << wide.error().message;
  EXPECT_EQ(decode(*wide).width, 1000001u);
}

TEST(EncodeWebp, LosslessKeepsEveryByteIncludingHiddenColour) {
  Image px(5, 3, PixelLayout::Rgba8);
  // 37 is odd, so the 60 products stay distinct modulo 256 and a swapped channel or pixel would
  // show.
  for (size_t i = 0; i < px.data.size(); ++i) px.data[i] = uint8_t(i * 37);
  // Index 3 is the first pixel's alpha; the colour hidden under it is 0, 37, 74.
  px.data[3] = 0;  // a transparent pixel whose colour must survive
  auto bytes = encode_webp(px);
  ASSERT_TRUE(bytes) << bytes.error().message;
  int w = 0, h = 0;
  uint8_t* rgba = WebPDecodeRGBA(bytes->data(), bytes->size(), &w, &h);
  ASSERT_NE(rgba, nullptr);
  // EXPECT rather than ASSERT, so that a mismatch still reaches the WebPFree of the buffer libwebp
  // allocated.
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + w * h * 4), px.data);
  WebPFree(rgba);

  Image opaque = solid(4, 4, PixelLayout::L16, {0x34, 0x12});
  auto grey = encode_webp(opaque);
  ASSERT_TRUE(grey);
  WebPBitstreamFeatures f;
  ASSERT_EQ(WebPGetFeatures(grey->data(), grey->size(), &f), VP8_STATUS_OK);
  EXPECT_FALSE(f.has_alpha);
}

TEST(Encoders, RefuseWhatTheFormatCannotHold) {
  // One pixel over WebP's largest side, 16383.
  auto webp = encode_webp(Image(16384, 1, PixelLayout::Rgb8));
  ASSERT_FALSE(webp);
  EXPECT_EQ(webp.error().kind, CoreErrorKind::invalidOptions);
  EXPECT_FALSE(encode_jpeg(Image(0, 0, PixelLayout::Rgb8), 80, {0, 0, 0}));
  EXPECT_FALSE(encode_png(Image(0, 3, PixelLayout::Rgb8), PngLevel::fast));
  Image torn(40, 40, PixelLayout::Rgba8);
  // The picture still claims 40 * 40 * 4 = 6400 bytes but holds 10; encoders must compare the two
  // before reading rows, or they would run past the buffer.
  torn.data.resize(10);
  EXPECT_FALSE(encode_image(torn, OutputFormat::jpeg, ResizeOptions{}, EditOptions{}));
  EXPECT_FALSE(encode_png(torn, PngLevel::fast));
  EXPECT_FALSE(encode_webp(torn));
}

}  // namespace
}  // namespace lumeto

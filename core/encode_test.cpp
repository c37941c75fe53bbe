/*
 * Checks the JPEG quality search, first against a fake encoder with predictable sizes and then
 * through the real encoders, and the PNG and WebP encoders directly. Output is judged by decoding
 * it with libjpeg or libwebp, by reading PNG header bytes, or by comparing sizes and whole files.
 * The helpers build flat pictures and turn a libjpeg error into a false return, so a bad file
 * fails one test instead of ending the process.
 */
#include "core/encode.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <map>

#include <jpeglib.h>
#include <webp/decode.h>

namespace lumeto {
namespace {

TEST(JpegQualitySearch, TriesQualitiesInTheOrderOfTheSearch) {
  // Sizes grow by 100 bytes per quality step: quality q makes a file of 100 * q bytes.
  struct Case { uint8_t quality; uint64_t target; std::vector<int> tried; int used; bool missed; };
  // The order shows a halving search between the best quality that fits and the lowest that does
  // not. For target 5000, 55 is too big, 37, 46 and 50 fit, then 52 and 51 are too big. The answer
  // 50 is not the last one tried, so its bytes must be kept from an earlier call.
  const Case cases[] = {
      {90, 100000, {90}, 90, false},                             // the first try fits
      {90, 9000, {90}, 90, false},                               // exactly the target fits
      {90, 5000, {90, 20, 55, 37, 46, 50, 52, 51}, 50, false},
      {90, 8999, {90, 20, 55, 72, 81, 85, 87, 88, 89}, 89, false},  // never retries 90
      {90, 1999, {90, 20}, 20, true},                            // even 20 is too big
      {15, 1000, {15, 15}, 15, true},                            // lo = quality when below 20
      {21, 2050, {21, 20}, 20, false},                           // the loop does not run
      {0, 50, {1, 1}, 1, true},                                  // 0 acts as 1
      {255, 10000, {100}, 100, false},                           // above 100 acts as 100
      {100, 2500, {100, 20, 60, 40, 30, 25, 27, 26}, 25, false},
  };
  for (const Case& c : cases) {
    std::vector<int> tried;
    auto fake = [&](uint8_t q) -> Result<Bytes> {
      tried.push_back(q);
      // Size and fill byte both depend on q, so the returned bytes reveal which encoding was kept.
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

// Quality 90 gives 9000 bytes, too big, and 20 gives 2000, which fits; the error at 55 must still
// end the search instead of falling back to the encoding at 20.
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

struct DecodedJpeg {
  uint32_t w = 0, h = 0;
  int components = 0;
  std::vector<uint8_t> rgb;
};

// mgr must stay the first member: error_exit receives a pointer to it and casts that back to JErr
// to reach the jump buffer.
struct JErr {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

bool decode_jpeg(const Bytes& bytes, DecodedJpeg* out) {
  jpeg_decompress_struct d;
  JErr err;
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JErr*>(c->err)->jump, 1); };
  // setjmp returns 0 on the direct call and 1 when error_exit jumps back. It must run before any
  // libjpeg call that can fail, since the jump needs a filled buffer.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), bytes.size());
  jpeg_read_header(&d, TRUE);
  // This is the channel count stored in the file. The output is converted to RGB whatever it is,
  // so rgb alone could not tell a grey file from a colour one.
  out->components = d.num_components;
  // Set between the header and the start: reading the header resets the output colour space to its
  // default, and starting fixes the conversion and output size.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  out->w = d.output_width;
  out->h = d.output_height;
  out->rgb.resize(size_t(out->w) * out->h * 3);
  while (d.output_scanline < d.output_height) {
    // libjpeg advances output_scanline as it reads, so the row pointer is worked out afresh each
    // time.
    JSAMPROW row = out->rgb.data() + size_t(d.output_scanline) * out->w * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// px holds the bytes of one pixel, so its length must match the layout's pixel size, or the copies
// land out of step.
Image solid(uint32_t w, uint32_t h, PixelLayout l, std::vector<uint8_t> px) {
  Image im(w, h, l);
  for (size_t i = 0; i < im.pixel_count(); ++i) std::copy(px.begin(), px.end(), im.data.begin() + i * px.size());
  return im;
}

TEST(EncodeImage, JpegFlattensOntoTheModesBackground) {
  // Alpha 128 over white gives red 255 and 255 * 127 / 255 = 127 for the others; over black it
  // gives red 128 and zeros. Fit and fill are handed a black pad colour yet expect white, which
  // proves they ignore it.
  const Image half_red = solid(16, 16, PixelLayout::Rgba8, {255, 0, 0, 128});
  struct Case { FitMode mode; Rgb pad; Rgb want; };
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
    DecodedJpeg d;
    ASSERT_TRUE(decode_jpeg(r->bytes, &d));
    EXPECT_EQ(d.components, 3);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(d.rgb[ch], c.want[ch], 3) << int(c.mode) << " channel " << ch;
  }
}

TEST(EncodeImage, JpegTargetSearchAndNoSearchCases) {
  Image noisy(64, 64, PixelLayout::L8);
  // Repeatable noise from bits 24 to 31 of the product; it compresses badly, which keeps the sizes
  // at different qualities well apart.
  for (size_t i = 0; i < noisy.data.size(); ++i) noisy.data[i] = uint8_t((i * 2654435761u) >> 24);
  ResizeOptions o;
  o.quality = 90;
  EditOptions recipe;
  auto plain = encode_image(noisy, OutputFormat::jpeg, o, recipe);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->qualityUsed, uint8_t(90));
  DecodedJpeg d;
  ASSERT_TRUE(decode_jpeg(plain->bytes, &d));
  EXPECT_EQ(d.components, 3);  // grey sources are written as colour
  EXPECT_EQ(d.w, 64u);

  recipe.compress.targetBytes = 0;  // zero sets no target
  EXPECT_EQ(encode_image(noisy, OutputFormat::jpeg, o, recipe)->bytes, plain->bytes);

  auto q20 = encode_jpeg(noisy, 20, {255, 255, 255});
  ASSERT_TRUE(q20);
  // A target halfway between the two sizes rules out 90 and leaves room above 20, so the search
  // has to settle strictly between them.
  recipe.compress.targetBytes = (q20->size() + plain->bytes.size()) / 2;
  auto mid = encode_image(noisy, OutputFormat::jpeg, o, recipe);
  ASSERT_TRUE(mid);
  EXPECT_FALSE(mid->targetMissed);
  EXPECT_LE(mid->bytes.size(), *recipe.compress.targetBytes);
  EXPECT_GT(*mid->qualityUsed, 20);
  EXPECT_LT(*mid->qualityUsed, 90);

  // No JPEG fits in 10 bytes, so the quality 20 encoding comes back flagged as missed.
  recipe.compress.targetBytes = 10;
  auto missed = encode_image(noisy, OutputFormat::jpeg, o, recipe);
  ASSERT_TRUE(missed);
  EXPECT_TRUE(missed->targetMissed);
  EXPECT_EQ(missed->qualityUsed, uint8_t(20));
  EXPECT_EQ(missed->bytes, q20.value());

  auto png = encode_image(noisy, OutputFormat::png, o, recipe);  // PNG ignores the target
  ASSERT_TRUE(png);
  EXPECT_FALSE(png->qualityUsed);
  EXPECT_FALSE(png->targetMissed);
}

// A PNG starts with an 8-byte signature and 8 bytes of chunk length and type, then 4 bytes each of
// width and height. That puts bit depth at offset 24 and colour type at 25. 255 is no valid type,
// so a short file fails the comparison.
uint8_t png_color_type(const Bytes& b) { return b.size() > 25 ? b[25] : 255; }

TEST(EncodePng, ChannelsFollowTransparencyAndLevelsAllDecode) {
  Image opaque = solid(8, 8, PixelLayout::Rgba8, {1, 2, 3, 255});
  Image grey_hole = solid(8, 8, PixelLayout::La8, {90, 255});
  grey_hole.data[1] = 0;
  Image deep(8, 8, PixelLayout::Rgb16);
  struct Case { const Image* picture; uint8_t color_type; };
  // Type 2 is RGB and 6 is RGBA: unused alpha is dropped, one transparent grey pixel forces RGBA,
  // and 16-bit input is written with 8 bits.
  const Case cases[] = {{&opaque, 2}, {&grey_hole, 6}, {&deep, 2}};
  for (const Case& c : cases) {
    for (PngLevel level : {PngLevel::fast, PngLevel::balanced, PngLevel::smallest}) {
      auto bytes = encode_png(*c.picture, level);
      ASSERT_TRUE(bytes) << bytes.error().message;
      EXPECT_EQ(png_color_type(*bytes), c.color_type);
      EXPECT_EQ((*bytes)[24], 8);  // bit depth
    }
  }
  Image stripes(256, 64, PixelLayout::Rgb8);
  for (size_t i = 0; i < stripes.data.size(); ++i) stripes.data[i] = uint8_t((i / 3) % 7 * 30 + (i % 5));
  EXPECT_LE(encode_png(stripes, PngLevel::smallest)->size(), encode_png(stripes, PngLevel::fast)->size());
}

TEST(EncodeWebp, LosslessKeepsEveryByteIncludingHiddenColour) {
  Image px(5, 3, PixelLayout::Rgba8);
  for (size_t i = 0; i < px.data.size(); ++i) px.data[i] = uint8_t(i * 37);
  // Byte 3 is the first pixel's alpha, over colour 0, 37, 74. libwebp may alter colour under zero
  // alpha unless told to keep it exactly.
  px.data[3] = 0;  // a transparent pixel whose colour must survive
  auto bytes = encode_webp(px);
  ASSERT_TRUE(bytes) << bytes.error().message;
  int w = 0, h = 0;
  uint8_t* rgba = WebPDecodeRGBA(bytes->data(), bytes->size(), &w, &h);
  ASSERT_NE(rgba, nullptr);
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
  // WebP sides end at 16383 pixels, so this is one too wide.
  auto webp = encode_webp(Image(16384, 1, PixelLayout::Rgb8));
  ASSERT_FALSE(webp);
  EXPECT_EQ(webp.error().kind, CoreErrorKind::invalidOptions);
  EXPECT_FALSE(encode_jpeg(Image(0, 0, PixelLayout::Rgb8), 80, {0, 0, 0}));
  EXPECT_FALSE(encode_png(Image(0, 3, PixelLayout::Rgb8), PngLevel::fast));
}

}  // namespace
}  // namespace lumeto

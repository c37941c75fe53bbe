/*
 * Pins down the picture pipeline at three points: the plan made from dimensions alone, the choice
 * of output format, and the full run from file to encoded bytes. The full runs mostly have no
 * stored expected output; they process one generated picture by two routes and demand equal
 * results. The routes differ in where the pixels come from (a path or an already decoded picture),
 * in the thread count passed last, and in whether buffers are reused. A change that alters the
 * pixels of both routes alike therefore leaves these comparisons passing.
 */
#include "core/pipeline/pipeline.h"

#include <gtest/gtest.h>

#include "core/image/scratch.h"
#include "core/testing/memory_fs.h"
#include "core/testing/pictures.h"

namespace lumeto {
namespace {

// With keepAspect the sides are limits, not an exact size: a 6x4 picture in box(3, 3) comes out
// 3x2. A height of 0 leaves the height to follow from the width.
ResizeOptions box(uint32_t w, uint32_t h) {
  ResizeOptions o;
  o.width = w;
  o.height = h;
  o.keepAspect = true;
  o.format = FormatChoice::source;
  return o;
}

TEST(PlanPicture, MemoryRequestAndSizeBeforeDecoding) {
  const ResizeOptions o = box(1200, 800);
  EditOptions e;
  // 6000x4000 fits 1200x800 exactly, so the plan is 8 bytes for each of 24000000 source and 960000
  // output pixels, 199680000, plus 4194304 that does not depend on the size.
  EXPECT_EQ(plan_picture(6000, 4000, {o, e}).value().memory_bytes, 203874304u);
  e.refine.enabled = true;
  // Refining adds 6 bytes per source pixel (6 * 24000000), so a smaller output does not make it
  // cheaper.
  EXPECT_EQ(plan_picture(6000, 4000, {o, e}).value().memory_bytes, 203874304u + 144000000u);
  e = {};
  e.enhance.enabled = true;
  e.enhance.sharpen.enabled = true;
  e.enhance.sharpen.amount = 50;
  // Enhancing is charged per output pixel instead: 20 bytes with sharpening alone, 40 once deblur
  // joins it.
  EXPECT_EQ(plan_picture(6000, 4000, {o, e}).value().memory_bytes, 203874304u + 20u * 960000u);
  e.enhance.deblur.enabled = true;
  EXPECT_EQ(plan_picture(6000, 4000, {o, e}).value().memory_bytes, 203874304u + 40u * 960000u);
  e = {};
  e.autocenter.enabled = true;
  e.autocenter.width = 1200;
  e.autocenter.height = 1200;
  const auto centred = plan_picture(6000, 4000, {o, e}).value();
  EXPECT_EQ(centred.out_width, 1200u);
  // The 1200x1200 canvas takes the place of the 1200x800 box, so the output counts 1440000 pixels.
  // Centring adds 4 bytes per source pixel and 8 per output pixel to the usual 8 for both.
  EXPECT_EQ(centred.memory_bytes, 8u * (24000000u + 1440000u) + 4u * 24000000u + 8u * 1440000u + 4194304u);
  // The crop comes first; a computed side over the limit is refused before anything is decoded.
  e = {};
  e.crop.enabled = true;
  e.crop.aspect = CropAspectRatio{1, 1};
  // The square crop leaves 4000x4000, which the box's height limits to 800x800; without the crop
  // the width would be 1200.
  EXPECT_EQ(plan_picture(6000, 4000, {o, e}).value().out_width, 800u);
  ResizeOptions wide = box(20000, 0);
  wide.allowUpscale = true;
  // The width of 20000 is itself within the limit. The height that follows from it, 20000 * 20000
  // / 100 = 4000000, is what gets refused.
  EXPECT_EQ(plan_picture(100, 20000, {wide, EditOptions{}}).error().message,
            "Maximum output size is 20000 px per side");
}

TEST(ChosenOutputFormat, SourceKeepsItsFormatUnlessAMaskMadeItTransparent) {
  ResizeOptions o;
  RefineOptions refine;
  refine.enabled = true;
  o.format = FormatChoice::source;
  // The last argument tells whether a mask was really applied. JPEG has no alpha channel, so a
  // transparent result moves to PNG, while WebP can hold alpha and stays.
  EXPECT_EQ(chosen_output_format(o, refine, OutputFormat::jpeg, true), OutputFormat::png);
  EXPECT_EQ(chosen_output_format(o, refine, OutputFormat::jpeg, false), OutputFormat::jpeg);  // refine-missing
  EXPECT_EQ(chosen_output_format(o, refine, OutputFormat::webp, true), OutputFormat::webp);
  refine.transparent = false;
  EXPECT_EQ(chosen_output_format(o, refine, OutputFormat::jpeg, true), OutputFormat::jpeg);
  o.format = FormatChoice::webp;
  // An explicit choice wins over the source's format, mask or not.
  EXPECT_EQ(chosen_output_format(o, refine, OutputFormat::jpeg, true), OutputFormat::webp);
}

TEST(ProcessPicture, ADecodedPictureAndItsFileGiveTheSameBytes) {
  testing::MemoryFs fs;
  const std::string png = testing::encode_png(testing::pattern_rgb(6, 4));
  fs.put("/in/p.png", std::vector<uint8_t>(png.begin(), png.end()));
  const ResizeOptions o = box(3, 3);
  EditOptions e;
  e.enhance.enabled = true;
  e.enhance.light.brightness = 20;
  const PictureRecipe recipe{o, e};
  auto from_file = process_picture(fs, {"/in/p.png", std::nullopt}, recipe, make_cancel_flag());
  ASSERT_TRUE(from_file);
  auto decoded = open_image(fs, "/in/p.png");
  ASSERT_TRUE(decoded);
  // The decoded picture is moved in and spent here; the path still goes along with it.
  auto from_memory = process_picture(fs, {"/in/p.png", std::move(*decoded)}, recipe, make_cancel_flag());
  ASSERT_TRUE(from_memory);
  EXPECT_EQ(from_file->encoded.bytes, from_memory->encoded.bytes);
  EXPECT_EQ(from_file->format, OutputFormat::png);
  EXPECT_EQ(from_file->width, 3u);
  EXPECT_EQ(from_file->height, 2u);

  const CancelFlag cancelled = make_cancel_flag();
  // Set before the call, so the outcome does not depend on timing.
  cancelled->store(1);
  EXPECT_EQ(process_picture(fs, {"/in/p.png", std::nullopt}, recipe, cancelled).error().kind, CoreErrorKind::cancelled);
}

// A worker keeps its frames, intermediates and outputs from picture to picture; a kept buffer's
// old contents must never reach a later picture. Pictures of different sizes, turns and recipes
// in a row through one scope give the bytes each gives on a fresh thread.
TEST(ProcessPicture, KeptBuffersGiveTheBytesOfFreshOnes) {
  testing::MemoryFs fs;
  const auto put = [&](const std::string& path, const std::string& bytes) {
    fs.put(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  };
  Image bright = testing::pattern_rgb(1100, 700);
  // Maps 0..255 onto 255..128, so leftovers of this first picture cannot pass for dark or empty
  // pixels in a later one.
  for (auto& v : bright.data) v = uint8_t(255 - v / 2);
  put("/in/a.jpg", testing::encode_jpeg(bright, 90, testing::exif_block(6)));
  put("/in/b.jpg", testing::encode_jpeg(testing::pattern_rgb(1000, 640)));
  put("/in/c.png", testing::encode_png(testing::pattern_rgb(900, 620)));
  put("/in/d.jpg", testing::encode_jpeg(testing::pattern_rgb(1100, 700), 80, testing::exif_block(3)));
  ResizeOptions fit = box(300, 300), fill = box(260, 260), pad = box(280, 280);
  fill.mode = FitMode::fill;
  pad.mode = FitMode::pad;
  EditOptions plain, cropped;
  cropped.crop.enabled = true;
  cropped.crop.aspect = CropAspectRatio{1, 1};
  // Four recipes cycle over five files, so b.jpg runs once with fill (index 1) and once with fit
  // (index 4 % 4 = 0).
  const std::vector<std::pair<const ResizeOptions*, const EditOptions*>> recipes = {
      {&fit, &plain}, {&fill, &plain}, {&pad, &cropped}, {&fit, &cropped}};
  const std::vector<std::string> paths = {"/in/a.jpg", "/in/b.jpg", "/in/c.png", "/in/d.jpg", "/in/b.jpg"};
  std::vector<std::vector<uint8_t>> fresh;
  // These reference runs must stay above the ScratchScope below, or they would share the kept
  // buffers they are meant to check.
  for (size_t i = 0; i < paths.size(); ++i) {
    const auto [o, e] = recipes[i % recipes.size()];
    auto done = process_picture(fs, {paths[i], std::nullopt}, {*o, *e}, make_cancel_flag());
    ASSERT_TRUE(done) << paths[i];
    fresh.push_back(std::move(done->encoded.bytes));
  }
  MemoryBudget budget(uint64_t(1) << 30);
  const ScratchScope scope(budget);
  // In the first round a.jpg meets an empty scope; only the second round runs it on buffers that
  // other pictures have used.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < paths.size(); ++i) {
      const auto [o, e] = recipes[i % recipes.size()];
      auto done = process_picture(fs, {paths[i], std::nullopt}, {*o, *e}, make_cancel_flag());
      ASSERT_TRUE(done) << paths[i];
      EXPECT_EQ(done->encoded.bytes, fresh[i]) << paths[i] << " in round " << round;
    }
  }
}

// A busy picture: smooth shading under a hash, so every tap of the resampler shows.
Image busy_rgb(uint32_t w, uint32_t h) {
  Image img(w, h, PixelLayout::Rgb8);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < 3; ++c) {
        // Unsigned arithmetic wraps by definition, so the hash gives the same picture on every
        // platform.
        const uint32_t n = ((x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u)) * 2654435761u;
        // The hash adds 0 to 31 to the shading. At 47x31 the sum peaks at 220 + 31 = 251 and fits
        // a byte; larger pictures such as 64x48 wrap, which only adds hard edges.
        img.row(y)[3 * x + c] = uint8_t((x * 5 + y * 3 + c * 60) / 2 + ((n >> 26) & 31));
      }
  return img;
}

// The export streams a JPEG's rows into the resize (or, on several threads, decodes it as stored;
// PNG and WebP always) and turns only the resized result; the bytes must be those of turning the
// whole decoded picture upright first, as a preview's decoded picture is.
TEST(ProcessPicture, StreamingAndTurningAfterTheResizeGiveTheBytesOfTurningFirst) {
  testing::MemoryFs fs;
  const auto put = [&](const std::string& path, const std::string& bytes) {
    fs.put(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  };
  // Odd sides that are no multiple of a JPEG's 8-pixel block leave partial blocks at the edges,
  // where turning before or after the resize could differ.
  const Image stored = busy_rgb(47, 31);
  Image grey(33, 19, PixelLayout::L8);
  for (size_t i = 0; i < grey.data.size(); ++i) grey.data[i] = uint8_t((i * 2654435761u) >> 24);
  Image cmyk(21, 26, PixelLayout::Rgba8);
  for (size_t i = 0; i < cmyk.data.size(); ++i) cmyk.data[i] = uint8_t((i * 40503u) >> 8);
  testing::PngFixture deep;  // 16-bit samples, which the resize turns first
  deep.width = 29;
  deep.height = 18;
  deep.depth = 16;
  // Six bytes a pixel: three samples of two bytes each.
  for (size_t i = 0; i < size_t(deep.width) * deep.height * 6; ++i)
    deep.rows.push_back(uint8_t((i * 2654435761u) >> 24));
  // The eight EXIF orientations; 5 to 8 swap width and height.
  for (uint16_t o = 1; o <= 8; ++o) {
    const std::string exif = testing::exif_block(o), raw = testing::exif_block(o, false, false);
    put("/in/" + std::to_string(o) + ".jpg", testing::encode_jpeg(stored, 92, exif));
    put("/in/g" + std::to_string(o) + ".jpg", testing::encode_jpeg(grey, 92, exif));
    put("/in/k" + std::to_string(o) + ".jpg", testing::encode_jpeg(cmyk, 92, exif, true, true));
    put("/in/p" + std::to_string(o) + ".png", testing::encode_png(stored, raw));
    put("/in/w" + std::to_string(o) + ".webp", testing::encode_webp(stored, raw));
    deep.exif = raw;
    put("/in/d" + std::to_string(o) + ".png", testing::encode_png(deep));
  }
  std::vector<ResizeOptions> sizes;
  for (FitMode mode : {FitMode::fit, FitMode::fill, FitMode::pad}) {
    for (bool up : {false, true}) {
      // One box smaller than the stored pictures, one with only a width, and one larger than them,
      // where allowUpscale makes a difference.
      for (auto [w, h] : {std::pair{13u, 17u}, std::pair{29u, 0u}, std::pair{61u, 45u}}) {
        ResizeOptions o = box(w, h);
        o.mode = mode;
        o.allowUpscale = up;
        // PNG is lossless, so a single differing pixel reaches the encoded bytes.
        o.format = FormatChoice::png;
        sizes.push_back(o);
      }
    }
  }
  ResizeOptions stretch = box(23, 40);
  // Each axis gets its own scale here, so swapping the axes at the wrong stage shows at once.
  stretch.keepAspect = false;
  sizes.push_back(stretch);
  EditOptions plain, cropped, enhanced;
  cropped.crop.enabled = true;
  // Off-centre on both axes, so a crop taken before the turn is undone would cut out another part
  // of the picture.
  cropped.crop.rect = {0.1, 0.2, 0.55, 0.7};
  enhanced.enhance.enabled = true;
  enhanced.enhance.light.brightness = 15;
  const std::pair<std::string, std::string> kinds[] = {{"/in/", ".jpg"},  {"/in/g", ".jpg"},  {"/in/k", ".jpg"},
                                                       {"/in/p", ".png"}, {"/in/w", ".webp"}, {"/in/d", ".png"}};
  for (const auto& [prefix, extension] : kinds) {
    for (uint16_t o = 1; o <= 8; ++o) {
      const std::string path = prefix + std::to_string(o) + extension;
      for (const ResizeOptions& size : sizes) {
        for (const EditOptions* edit : {&plain, &cropped, &enhanced}) {
          PictureRecipe recipe{size, *edit};
          // Keeps the finished pixels beside the encoded bytes, so a mismatch can be placed before
          // or in the encoder.
          recipe.keep_picture = true;
          auto streamed = process_picture(fs, {path, std::nullopt}, recipe, make_cancel_flag());
          // Three threads take the route that decodes the JPEG as stored instead of streaming it.
          auto late = process_picture(fs, {path, std::nullopt}, recipe, make_cancel_flag(), 3);
          auto upright = open_image(fs, path);
          ASSERT_TRUE(streamed && late && upright) << path;
          auto first = process_picture(fs, {path, std::move(*upright)}, recipe, make_cancel_flag());
          ASSERT_TRUE(first) << path;
          const std::string what = path + " to " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                                   " mode " + std::to_string(int(size.mode)) + " up " +
                                   std::to_string(size.allowUpscale) + " crop " + std::to_string(edit->crop.enabled);
          EXPECT_EQ(streamed->picture, first->picture) << what;
          EXPECT_EQ(streamed->encoded.bytes, first->encoded.bytes) << what;
          EXPECT_EQ(late->picture, first->picture) << what;
        }
      }
    }
  }
}

// Damaged files stream to the same result as they decode whole: the same error, or the same
// repaired (partly grey or black) picture.
TEST(ProcessPicture, DamagedJpegStreamsAsItDecodesWhole) {
  testing::MemoryFs fs;
  const std::string good = testing::encode_jpeg(busy_rgb(64, 48), 90, testing::exif_block(6));
  std::vector<std::vector<uint8_t>> files;
  for (size_t at : {good.size() / 3, good.size() / 2, good.size() - 40}) {
    std::vector<uint8_t> bad(good.begin(), good.end());
    // Stops short of the last two bytes, so the end marker survives. Since 37 is odd, 24
    // successive values of k give 24 different bytes.
    for (size_t k = at; k < at + 24 && k + 2 < bad.size(); ++k) bad[k] = uint8_t(k * 37);
    files.push_back(bad);
    std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(at));
    cut.push_back(0xFF);
    cut.push_back(0xD9);  // the end marker is there, the rows are not
    files.push_back(cut);
  }
  const ResizeOptions o = box(20, 20);
  const EditOptions e;
  // Even indices are overwritten files and odd ones truncated, so the i in a failure message names
  // the damage.
  for (size_t i = 0; i < files.size(); ++i) {
    fs.put("/in/bad.jpg", files[i]);
    PictureRecipe recipe{o, e};
    recipe.keep_picture = true;
    auto streamed = process_picture(fs, {"/in/bad.jpg", std::nullopt}, recipe, make_cancel_flag());
    auto whole = process_picture(fs, {"/in/bad.jpg", std::nullopt}, recipe, make_cancel_flag(), 2);
    // Must be fatal: the branches below read both results as values, or both as errors.
    ASSERT_EQ(bool(streamed), bool(whole)) << i;
    if (streamed) {
      EXPECT_EQ(streamed->picture, whole->picture) << i;
    } else {
      EXPECT_EQ(streamed.error().message, whole.error().message) << i;
      EXPECT_EQ(streamed.error().kind, whole.error().kind) << i;
    }
  }
}

}  // namespace
}  // namespace lumeto

/*
 * Runs the thumbnail, preview and estimate jobs on files held in memory and compares their answers
 * with fixed sizes or with the export's own functions called directly. Three kinds of evidence
 * recur: the bytes in use in the budget show what a job still holds, the number of times a file
 * was opened shows whether it was decoded again, and a file overwritten with undecodable bytes
 * shows that an answer came from something kept. Order matters in such tests: whatever needs the
 * real file must be computed before its bytes are replaced. The last tests leave single pictures
 * for threads, small budgets and the bound on waiting jobs.
 */
#include "core/preview/preview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <latch>
#include <thread>

#include "core/codec/probe.h"
#include "core/json/record.h"
#include "core/pipeline/pipeline.h"
#include "core/preview/live.h"
#include "core/testing/memory_fs.h"
#include "core/testing/pictures.h"
#include "core/testing/tempdir.h"
#include "core/watermark/watermark.h"

namespace lumeto {
namespace {

// The order of the members counts: live is built on budget, so budget stands before it and is
// destroyed after it, which lets live give back what it still holds. A budget of 1 GiB is far
// above what these small pictures need, so no job waits unless a test makes it.
struct Fixture {
  testing::MemoryFs fs;
  MemoryBudget budget{1ull << 30};
  BudgetWaits waits{PREVIEW_BUDGET_WAITS};
  LivePreview live{budget};
  // The context holds references to this fixture's members, so two calls share one budget and one
  // kept source; masks stays null, and no mask is applied.
  PreviewContext context() { return PreviewContext{fs, budget, waits, live}; }
  void put(const std::string& path, const std::string& bytes) { fs.put(path, {bytes.begin(), bytes.end()}); }
};

Result<DecodedPicture> decode(const EncodedPreview& p) { return decode_image_bytes(p.bytes, 1u << 30); }

TEST(EncodePreview, SizesAndFormats) {
  struct Case {
    uint32_t w, h, max_side, want_w, want_h;
  };
  // Shrinking keeps the shape: 4000 x 3000 within 1600 is a factor of 0.4, so 1600 x 1200. A
  // picture already within the side is not enlarged. For 3000 x 4 within 256 the height would be 4
  // * 256 / 3000 = 0.34, which is held at 1 because a picture cannot have a side of 0.
  const Case cases[] = {{4000, 3000, 1600, 1600, 1200}, {1000, 800, 1600, 1000, 800}, {3000, 4, 256, 256, 1}};
  for (const Case& c : cases) {
    for (bool fast : {false, true}) {
      auto e = encode_preview(Image(c.w, c.h, PixelLayout::Rgb8), c.max_side, 90, fast);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->mime, "image/jpeg");
      auto d = decode(*e);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->image.width, c.want_w) << c.w << "x" << c.h;
      EXPECT_EQ(d->image.height, c.want_h) << c.w << "x" << c.h;
    }
  }
  // The format follows the alpha values, not the layout: an Rgba8 picture that is opaque
  // throughout becomes a JPEG, and one pixel with alpha 0 (data[3], the first pixel's) is enough
  // to make it a PNG.
  Image rgba(8, 8, PixelLayout::Rgba8);
  std::fill(rgba.data.begin(), rgba.data.end(), uint8_t(255));
  EXPECT_EQ(encode_preview(rgba, 256, 90, false)->mime, "image/jpeg");
  rgba.data[3] = 0;
  EXPECT_EQ(encode_preview(rgba, 256, 90, false)->mime, "image/png");
}

TEST(ThumbnailJob, TheSecondCallIsServedFromTheCacheWithoutDecoding) {
  testing::TempDir d;
  Fixture f;
  const PreviewCache cache = ensure_cache_dir(d / "thumbs");
  const std::string jpeg = testing::encode_jpeg(testing::pattern_rgb(640, 480));
  f.put("/p.jpg", jpeg);
  auto first = get_thumbnail_job(f.context(), cache, "/p.jpg", 64);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(decode(*first)->image.width, 64u);
  // The same size and time with bytes no decoder accepts: only the cache can answer.
  f.put("/p.jpg", std::string(jpeg.size(), 'x'));
  auto second = get_thumbnail_job(f.context(), cache, "/p.jpg", 64);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->bytes, first->bytes);
  // Another edge is another entry, and another size another key.
  EXPECT_EQ(get_thumbnail_job(f.context(), cache, "/p.jpg", 128).error().message, "Not a recognised image file");
  // An empty file has another size, so the entry stored for edge 64 no longer answers, and the job
  // fails on the file itself.
  f.put("/p.jpg", "");
  EXPECT_EQ(get_thumbnail_job(f.context(), cache, "/p.jpg", 64).error().message, "File is empty (0 bytes)");
  // Two of the four calls failed, and their memory is back in the budget as well.
  EXPECT_EQ(f.budget.snapshot().used, 0u);
}

TEST(ThumbnailJob, AReducedJpegDecodeGivesTheWholePicturesSizeAndLook) {
  testing::TempDir d;
  Fixture f;
  const PreviewCache cache = ensure_cache_dir(d / "thumbs");
  // 500 x 65 decodes reduced to 188 x 25, which alone would fit 64 x 9; the whole picture fits 64 x 8.
  Image ramp(500, 65, PixelLayout::Rgb8);
  // Red rises with x, green with y, and blue drops sharply at x = 100, so a shifted, mirrored or
  // turned thumbnail differs clearly from the expected one.
  for (uint32_t y = 0; y < ramp.height; ++y) {
    for (uint32_t x = 0; x < ramp.width; ++x) {
      uint8_t* p = ramp.row(y) + x * 3;
      p[0] = uint8_t(x * 255 / ramp.width);
      p[1] = uint8_t(y * 255 / ramp.height);
      p[2] = x < 100 ? 220 : 30;
    }
  }
  // Orientation 6 is a quarter turn in EXIF, so the upright picture is 65 x 500 and its thumbnail
  // 8 x 64.
  for (const uint16_t orientation : {uint16_t(1), uint16_t(6)}) {
    const std::string path = "/r" + std::to_string(orientation) + ".jpg";
    f.put(path, testing::encode_jpeg(ramp, 95, testing::exif_block(orientation)));
    // The reduced size comes from eighths: the thumbnail of 64 x 8 asks for at least 128 x 16; 2/8
    // of 500 is 125, too few, and 3/8 gives 188 x 25. Fitting that alone would give 25 * 64 / 188
    // = 8.5, rounded to 9, where the whole picture gives 65 * 64 / 500 = 8.3, rounded to 8.
    auto thumb = get_thumbnail_job(f.context(), cache, path, 64);
    ASSERT_TRUE(thumb) << thumb.error().message;
    auto got = decode(*thumb);
    ASSERT_TRUE(got);
    const auto want_size = orientation == 6 ? std::make_pair(8u, 64u) : std::make_pair(64u, 8u);
    EXPECT_EQ(std::make_pair(got->image.width, got->image.height), want_size) << orientation;
    auto whole = open_image(f.fs, path);
    ASSERT_TRUE(whole);
    // The reference is decoded at full size and encoded with the thumbnail's own side and quality,
    // so what is left to differ is the reduced decode.
    auto from_whole = decode(*encode_preview(whole->image, 64, THUMBNAIL_QUALITY, true));
    ASSERT_TRUE(from_whole);
    double diff = 0;
    for (size_t i = 0; i < got->image.data.size(); ++i) {
      diff += std::abs(int(got->image.data[i]) - int(from_whole->image.data[i]));
    }
    // The pixels need not be equal: a mean difference below 4 levels per channel value is
    // accepted.
    EXPECT_LT(diff / double(got->image.data.size()), 4.0) << orientation;
  }
  EXPECT_EQ(f.budget.snapshot().used, 0u);
}

TEST(PreviewJobs, SourceAndResizeSizes) {
  Fixture f;
  f.put("/p.png", testing::encode_png(testing::pattern_rgb(900, 600)));
  auto plain = get_preview_job(f.context(), "/p.png", 300);
  ASSERT_TRUE(plain);
  // The output size of a plain preview is the source's, 900 x 600, although the picture shown is
  // only 300 wide.
  EXPECT_EQ(std::make_tuple(plain->srcWidth, plain->srcHeight, plain->outWidth, plain->outHeight),
            std::make_tuple(900u, 600u, 900u, 600u));
  EXPECT_EQ(decode(plain->preview)->image.width, 300u);

  ResizeOptions o;
  o.width = 450;
  o.keepAspect = true;
  o.format = FormatChoice::jpeg;
  auto resized = preview_resize_job(f.context(), "/p.png", o, 256);
  ASSERT_TRUE(resized) << resized.error().message;
  // With a width alone, the height follows from the shape: 600 * 450 / 900 = 300. The maximum side
  // of 256 limits the picture shown and leaves these facts untouched.
  EXPECT_EQ(std::make_tuple(resized->outWidth, resized->outHeight), std::make_tuple(450u, 300u));
  // Zero counts as not entered, so two zeros leave no size to resize to.
  o.width = 0;
  o.height = 0;
  EXPECT_EQ(preview_resize_job(f.context(), "/p.png", o, 256).error().message, "Enter a width, a height, or both");
}

EditOptions recipe_json(const std::string& text) {
  auto r = json::read_file_text<EditOptions>(text);
  EXPECT_TRUE(r) << r.error();
  // ASSERT_TRUE cannot be used in a function that returns a value, so a recipe that does not parse
  // is recorded as a failure and the test goes on with the default one.
  return r ? *r : EditOptions{};
}

TEST(PreviewEditJob, FactsAreThoseOfTheExportedFile) {
  Fixture f;
  const Image photo = testing::pattern_rgb(800, 600);
  f.put("/p.jpg", testing::encode_jpeg(photo));
  ResizeOptions o;
  o.width = 400;
  o.height = 400;
  o.keepAspect = true;
  o.format = FormatChoice::source;
  // The crop keeps 0.8 of both sides, 640 x 480 of 800 x 600, which fitted within 400 x 400 gives
  // the 400 x 300 expected below.
  const EditOptions edit = recipe_json(
      R"({"compress":{"targetBytes":9000},)"
      R"("crop":{"enabled":true,"aspect":{"kind":"free"},"rect":{"x":0.1,"y":0.1,"w":0.8,"h":0.8}},)"
      R"("enhance":{"enabled":true,"light":{"brightness":10.0},"sharpen":{"enabled":true,"amount":60.0}},)"
      R"("watermark":{"enabled":true,"kind":"text","text":{"content":"Lumeto","sizePct":12.0}}})");
  auto facts = preview_edit_job(f.context(), "/p.jpg", o, edit, 256);
  ASSERT_TRUE(facts) << facts.error().message;

  // The recipe takes a bare pointer to the prepared watermark, so wm has to live until
  // process_picture has returned.
  auto wm = prepare_watermark(f.fs, edit.watermark);
  ASSERT_TRUE(wm && *wm);
  auto exported = process_picture(f.fs, {"/p.jpg", std::nullopt}, PictureRecipe{o, edit, wm->get()}, CancelFlag{});
  ASSERT_TRUE(exported);
  // The byte count is that of the exported file, not of the smaller picture the preview shows.
  EXPECT_EQ(facts->encodedBytes, exported->encoded.bytes.size());
  EXPECT_EQ(facts->qualityUsed, exported->encoded.qualityUsed);
  EXPECT_EQ(facts->targetMissed, exported->encoded.targetMissed);
  EXPECT_EQ(std::make_tuple(facts->outWidth, facts->outHeight), std::make_tuple(exported->width, exported->height));
  EXPECT_EQ(std::make_tuple(facts->outWidth, facts->outHeight, facts->srcWidth), std::make_tuple(400u, 300u, 800u));
  EXPECT_EQ(facts->format, "jpg");
  EXPECT_LE(facts->encodedBytes, 9000u);
  ASSERT_TRUE(facts->wmBox);
  // The box is x, y, width and height as fractions of the output, so position plus size may not
  // pass 1 in either direction.
  const auto& box = *facts->wmBox;
  EXPECT_GT(box[2], 0.0f);
  EXPECT_LE(box[0] + box[2], 1.0f);
  EXPECT_LE(box[1] + box[3], 1.0f);
  EXPECT_EQ(facts->originalBytes, f.fs.file_len("/p.jpg").value());
  EXPECT_EQ(facts->preview.mime, "image/jpeg");
  EXPECT_EQ(decode(facts->preview)->image.width, 256u);
}

// A PNG result is shown from the picture the pipeline kept, not decoded again like a JPEG.
TEST(PreviewEditJob, ShowsAPngResultAsEncoded) {
  Fixture f;
  const Image photo = testing::pattern_rgb(300, 200);
  f.put("/p.png", testing::encode_png(photo));
  ResizeOptions o;
  o.width = 150;
  o.height = 150;
  o.keepAspect = true;
  o.format = FormatChoice::source;
  // The maximum side of 2000 is above the result's 150 x 100, so the picture is shown at its own
  // size.
  auto facts = preview_edit_job(f.context(), "/p.png", o, EditOptions{}, 2000);
  ASSERT_TRUE(facts) << facts.error().message;
  EXPECT_EQ(facts->format, "png");
  auto shown = decode(facts->preview);
  ASSERT_TRUE(shown);
  EXPECT_EQ(std::make_tuple(shown->image.width, shown->image.height), std::make_tuple(150u, 100u));
}

// A busy picture, so that every tap of the resampler and every quality step shows.
Image busy_picture(uint32_t w, uint32_t h, PixelLayout layout) {
  Image img(w, h, layout);
  const size_t bpp = bytes_per_pixel(layout);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (size_t c = 0; c < bpp; ++c) {
        // The products wrap modulo 2^32, which is defined for unsigned values, so the same
        // arguments give the same picture in every run. Shifting by 26 and masking with 31 leaves
        // noise from 0 to 31, added to a slope over x, y and channel; the cast to uint8_t wraps
        // anything above 255.
        const uint32_t n = ((x * 73856093u) ^ (y * 19349663u) ^ (uint32_t(c) * 83492791u)) * 2654435761u;
        img.row(y)[bpp * x + c] = uint8_t((x * 5 + y * 3 + c * 60) / 2 + ((n >> 26) & 31));
      }
  // The loop above has already filled alpha with the busy pattern; this sets the first column's
  // alpha to 0, 9, 18 and so on, wrapping after 28 rows, so that at least the top left pixel is
  // fully transparent.
  if (layout == PixelLayout::Rgba8)
    for (uint32_t y = 0; y < h; ++y) img.row(y)[3] = uint8_t(y * 9);  // a transparent edge
  return img;
}

std::string png16(uint32_t w, uint32_t h) {
  testing::PngFixture s;
  s.width = w;
  s.height = h;
  s.depth = 16;
  // A pixel of 16-bit RGB takes 6 bytes, as much as two Rgb8 pixels, so a busy picture of twice
  // the width supplies exactly the row bytes: for w = 70, 140 * 3 = 420. The high and the low
  // bytes both vary.
  s.rows = busy_picture(w * 2, h, PixelLayout::Rgb8).data;
  return testing::encode_png(s);
}

// What the page must be shown for this recipe: the export's file, decoded again when it is a JPEG,
// encoded as the preview encodes it.
struct Exported {
  std::vector<uint8_t> preview;
  uint64_t bytes = 0;
  uint32_t width = 0, height = 0;
};

Exported export_of(const FileSystem& fs, const std::string& path, const ResizeOptions& o, const EditOptions& e,
                   uint32_t max_edge) {
  // A recipe without a usable watermark passes null; wm stays in scope until the picture is
  // processed, because the recipe does not own it.
  auto wm = prepare_watermark(fs, e.watermark);
  EXPECT_TRUE(wm);
  PictureRecipe recipe{o, e, wm ? wm->get() : nullptr};
  // Without this the finished picture could not be relied on below, where a result that is not a
  // JPEG is shown from done->picture.
  recipe.keep_picture = true;
  auto done = process_picture(fs, {path, std::nullopt}, recipe, CancelFlag{});
  EXPECT_TRUE(done) << path;
  if (!done) return {};
  std::optional<Image> again;
  // A JPEG has lost detail in encoding, so it is decoded again to show what the file really looks
  // like.
  if (done->format == OutputFormat::jpeg) again = decode_image_bytes(done->encoded.bytes, RESULT_DECODE_LIMIT)->image;
  auto shown = encode_preview(again ? *again : *done->picture, max_edge, EDIT_PREVIEW_QUALITY, false);
  return {shown->bytes, done->encoded.bytes.size(), done->width, done->height};
}

// The first preview of a picture keeps its decoded source; every recipe change after it runs on
// that source alone and shows the export of the new recipe, byte for byte. The file's bytes are
// replaced (same size, same time) by bytes no decoder accepts: only the kept source can answer.
TEST(PreviewEditJob, ARecipeChangeOnTheKeptSourceShowsTheExportByteForByte) {
  struct Source {
    std::string path, bytes;
  };
  // The four sources take different ways through the decoder: a quarter turn, a grey picture
  // upside down, alpha, and 16 bits a channel.
  const std::vector<Source> sources = {
      {"/turned.jpg", testing::encode_jpeg(busy_picture(96, 64, PixelLayout::Rgb8), 90, testing::exif_block(6))},
      {"/grey.jpg", testing::encode_jpeg(busy_picture(80, 60, PixelLayout::L8), 90, testing::exif_block(3))},
      {"/alpha.png", testing::encode_png(busy_picture(90, 70, PixelLayout::Rgba8))},
      {"/deep.png", png16(70, 50)},
  };
  ResizeOptions fit;
  fit.width = 40;
  fit.height = 40;
  fit.keepAspect = true;
  // With the source's format the two JPEGs stay JPEG and the two PNGs stay PNG, so both ways of
  // showing a result are compared; pad forces JPEG for all four.
  fit.format = FormatChoice::source;
  ResizeOptions fill = fit, pad = fit;
  fill.mode = FitMode::fill;
  pad.mode = FitMode::pad;
  pad.format = FormatChoice::jpeg;
  const EditOptions first = recipe_json(R"({})");
  const EditOptions cropped = recipe_json(
      R"({"compress":{"targetBytes":1500},)"
      R"("crop":{"enabled":true,"aspect":{"kind":"free"},"rect":{"x":0.1,"y":0.2,"w":0.7,"h":0.6}},)"
      R"("enhance":{"enabled":true,"light":{"brightness":12.0},"sharpen":{"enabled":true,"amount":50.0}},)"
      R"("watermark":{"enabled":true,"kind":"text","text":{"content":"Lumeto","sizePct":14.0}}})");
  const EditOptions centred = recipe_json(R"({"autocenter":{"enabled":true,"width":50,"height":50}})");
  // The pairs point to the options declared above, which must outlive this list.
  const std::vector<std::pair<const ResizeOptions*, const EditOptions*>> changes = {
      {&fit, &cropped}, {&fill, &first}, {&pad, &cropped}, {&fit, &centred}, {&fill, &cropped}};
  for (const Source& source : sources) {
    Fixture f;
    f.put(source.path, source.bytes);
    std::vector<Exported> want;
    // The expected exports read the file, so they have to be made before its bytes are replaced.
    for (const auto& [o, e] : changes) want.push_back(export_of(f.fs, source.path, *o, *e, 32));
    // This first job does the one real decode and leaves the source behind for the changes that
    // follow.
    auto opened = preview_edit_job(f.context(), source.path, fit, first, 32);
    ASSERT_TRUE(opened) << source.path << ": " << opened.error().message;
    // The length stays the same on purpose: a file of another size would count as changed and be
    // decoded anew, which these bytes would not survive.
    f.put(source.path, std::string(source.bytes.size(), 'x'));
    for (size_t i = 0; i < changes.size(); ++i) {
      auto changed = preview_edit_job(f.context(), source.path, *changes[i].first, *changes[i].second, 32);
      ASSERT_TRUE(changed) << source.path << " change " << i << ": " << changed.error().message;
      EXPECT_EQ(changed->preview.bytes, want[i].preview) << source.path << " change " << i;
      EXPECT_EQ(changed->encodedBytes, want[i].bytes) << source.path << " change " << i;
      EXPECT_EQ(std::make_pair(changed->outWidth, changed->outHeight), std::make_pair(want[i].width, want[i].height));
      EXPECT_EQ(std::make_pair(changed->srcWidth, changed->srcHeight),
                std::make_pair(opened->srcWidth, opened->srcHeight));
      EXPECT_EQ(changed->originalBytes, source.bytes.size());
    }
    // The same changes at once, all reading the one kept source.
    std::vector<std::optional<std::vector<uint8_t>>> shown(changes.size());
    std::vector<std::thread> at_once;
    for (size_t i = 0; i < changes.size(); ++i) {
      // The index is captured by value because the loop goes on changing it. A thread writes its
      // own slot of a vector that was sized beforehand, so no lock is needed, and the slots are
      // read after the joins. A failed job leaves its slot empty, which is unequal to the expected
      // bytes.
      at_once.emplace_back([&, i] {
        auto r = preview_edit_job(f.context(), source.path, *changes[i].first, *changes[i].second, 32);
        if (r) shown[i] = std::move(r->preview.bytes);
      });
    }
    for (auto& t : at_once) t.join();
    for (size_t i = 0; i < changes.size(); ++i) EXPECT_EQ(shown[i], want[i].preview) << source.path << " at once " << i;
  }
}

// The kept source is the active picture's alone: another picture, or the file changed, decodes
// anew; its bytes stay in the budget while kept, and go back when a request needs them.
TEST(PreviewEditJob, TheKeptSourceFollowsTheFileAndGivesWayToMemoryNeeded) {
  Fixture f;
  const Image a = busy_picture(120, 80, PixelLayout::Rgb8);
  f.put("/a.jpg", testing::encode_jpeg(a, 90));
  f.put("/b.png", testing::encode_png(busy_picture(60, 40, PixelLayout::Rgb8)));
  ResizeOptions o;
  o.width = 50;
  o.keepAspect = true;
  o.format = FormatChoice::source;
  const auto preview = [&](const std::string& path) {
    return preview_edit_job(f.context(), path, o, EditOptions{}, 256);
  };
  ASSERT_TRUE(preview("/a.jpg"));
  const size_t decoding = f.fs.opens("/a.jpg");  // the probe's and the decode's
  ASSERT_GT(decoding, 0u);
  ASSERT_TRUE(preview("/a.jpg"));
  // The second preview did not open the file at all; checking whether it changed needs no open.
  EXPECT_EQ(f.fs.opens("/a.jpg"), decoding);
  // What remains is the decoded source alone, 120 * 80 * 3 = 28800 bytes; the memory the job took
  // for its work is back.
  EXPECT_EQ(f.budget.snapshot().used, uint64_t(120 * 80 * 3));

  ASSERT_TRUE(preview("/b.png"));
  EXPECT_EQ(f.budget.snapshot().used, uint64_t(60 * 40 * 3));  // a's source let go
  ASSERT_TRUE(preview("/a.jpg"));
  // One source is kept at a time, so returning to the first picture costs a second full decode.
  EXPECT_EQ(f.fs.opens("/a.jpg"), 2 * decoding);

  // Rewritten at another size: decoded anew, the new picture shown.
  f.put("/a.jpg", testing::encode_jpeg(busy_picture(100, 90, PixelLayout::Rgb8), 90));
  auto rewritten = preview("/a.jpg");
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(std::make_pair(rewritten->srcWidth, rewritten->srcHeight), std::make_pair(100u, 90u));
  EXPECT_EQ(f.budget.snapshot().used, uint64_t(100 * 90 * 3));

  // A request that does not fit beside it takes its place at once.
  auto all = f.budget.acquire(f.budget.total(), make_cancel_flag());
  ASSERT_TRUE(all);
  all.reset();
  EXPECT_EQ(f.budget.snapshot().used, 0u);
  ASSERT_TRUE(preview("/a.jpg"));
  // Four decodes in total: the first, the one after the other picture, the one after the rewrite,
  // and this one after the source gave way.
  EXPECT_EQ(f.fs.opens("/a.jpg"), 4 * decoding);
}

// Eight previews at once with one logo new to them prepare it once, its memory in the budget for
// as long as it is kept; a logo larger than the whole budget is refused before it is decoded.
TEST(PreviewEditJob, ConcurrentPreviewsPrepareOneLogoOnceWithinTheBudget) {
  Image logo(1200, 900, PixelLayout::Rgba8);
  // Alpha is 160 throughout, so the logo is partly transparent.
  for (size_t i = 0; i < logo.data.size(); ++i) logo.data[i] = uint8_t(i % 4 == 3 ? 160 : i * 7);
  const std::string logo_png = testing::encode_png(logo);
  EditOptions edit = recipe_json(R"({"watermark":{"enabled":true,"kind":"image","image":{"path":"/logo.png"}}})");
  ResizeOptions o;
  o.width = 64;
  o.keepAspect = true;
  o.format = FormatChoice::jpeg;

  // What one preparation opens, alone.
  size_t one = 0;
  {
    // A fixture of its own, so that the logo kept here cannot serve the previews counted below.
    Fixture f;
    f.put("/p.jpg", testing::encode_jpeg(busy_picture(80, 60, PixelLayout::Rgb8)));
    f.put("/logo.png", logo_png);
    ASSERT_TRUE(preview_edit_job(f.context(), "/p.jpg", o, edit, 256));
    one = f.fs.opens("/logo.png");
    ASSERT_GT(one, 0u);
  }

  Fixture f;
  f.put("/logo.png", logo_png);
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    paths.push_back("/p" + std::to_string(i) + ".jpg");
    // Widths from 80 to 87 make eight different pictures that have nothing but the logo in common.
    f.put(paths.back(), testing::encode_jpeg(busy_picture(80 + i, 60, PixelLayout::Rgb8)));
  }
  std::vector<std::thread> previews;
  std::atomic<int> ok{0};
  std::latch start(8);
  for (const std::string& path : paths) {
    previews.emplace_back([&, path] {
      // The latch holds the threads until all eight have arrived, so that they ask for the logo
      // while it is still unprepared.
      start.arrive_and_wait();
      if (preview_edit_job(f.context(), path, o, edit, 256)) ++ok;
    });
  }
  for (auto& t : previews) t.join();
  EXPECT_EQ(ok.load(), 8);
  // A second preparation would have added its own opens to this count.
  EXPECT_EQ(f.fs.opens("/logo.png"), one);
  // The kept logo (premultiplied, 4 bytes a pixel) and the last picture's source (3 a pixel).
  const uint64_t logo_bytes = 1200 * 900 * 4;
  const uint64_t used = f.budget.snapshot().used;
  EXPECT_GE(used, logo_bytes);
  // Which picture's source is kept last depends on the threads, so the bound takes the widest, 87
  // x 60. The logo's share is 1200 * 900 * 4 = 4320000 bytes.
  EXPECT_LE(used, logo_bytes + 87 * 60 * 3);
  f.live.drop();
  EXPECT_EQ(f.budget.snapshot().used, 0u);

  // Too large: 8 bytes a pixel and the margin do not fit a budget of 8 MiB.
  testing::MemoryFs fs;
  // Even without the margin the logo needs 1200 * 900 * 8 = 8640000 bytes, more than the 8388608
  // of this budget.
  MemoryBudget small(8u << 20);
  BudgetWaits waits{PREVIEW_BUDGET_WAITS};
  LivePreview live{small};
  fs.put("/p.jpg", f.fs.bytes("/p0.jpg"));
  fs.put("/logo.png", f.fs.bytes("/logo.png"));
  // A probe alone on a separate file system gives the number of opens to expect when nothing is
  // decoded.
  const size_t probed = [&] {
    testing::MemoryFs probe_only;
    probe_only.put("/logo.png", f.fs.bytes("/logo.png"));
    (void)probe_image(probe_only, "/logo.png");
    return probe_only.opens("/logo.png");
  }();
  auto refused = preview_edit_job(PreviewContext{fs, small, waits, live}, "/p.jpg", o, edit, 256);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), core_error(CoreErrorKind::tooLarge,
                                        "Watermark logo is too large for the memory budget: 1200\u00d7900 px need 13 "
                                        "MiB of 8 MiB"));
  EXPECT_EQ(fs.opens("/logo.png"), probed);  // probed, never decoded
  EXPECT_EQ(small.snapshot().used, 0u);
}

// A job that holds part of the budget itself (its logo, its kept source) while it asks for its
// picture's memory would wait forever if it asked for the whole: nothing else gives that part back.
TEST(PreviewEditJob, APictureLargerThanTheBudgetBesideItsLogoAndSourceStillPreviews) {
  Fixture f;
  // This budget and its own LivePreview replace the fixture's, whose 1 GiB would hide the problem.
  // The logo keeps 600 * 500 * 4 = 1200000 bytes and the source 1100 * 800 * 3 = 2640000, which
  // leaves about 4.5 million for the job's work.
  MemoryBudget budget(8u << 20);
  LivePreview live{budget};
  const PreviewContext c{f.fs, budget, f.waits, live};
  Image logo(600, 500, PixelLayout::Rgba8);
  for (size_t i = 0; i < logo.data.size(); ++i) logo.data[i] = uint8_t(i % 4 == 3 ? 200 : i * 5);
  f.put("/logo.png", testing::encode_png(logo));
  f.put("/big.jpg", testing::encode_jpeg(busy_picture(1100, 800, PixelLayout::Rgb8)));
  const EditOptions edit = recipe_json(R"({"watermark":{"enabled":true,"kind":"image","image":{"path":"/logo.png"}}})");
  ResizeOptions o;
  o.width = 200;
  o.keepAspect = true;
  o.format = FormatChoice::jpeg;
  // The first round prepares the logo and decodes the source, the second meets both already kept,
  // and the third changes to a recipe without a logo. A mistake here would show as a test that
  // hangs, not as a failed check.
  for (const EditOptions& e : {edit, edit, recipe_json(R"({"autocenter":{"enabled":true,"width":90,"height":90}})")}) {
    auto r = preview_edit_job(c, "/big.jpg", o, e, 256);
    ASSERT_TRUE(r) << r.error().message;
  }
  // The estimate needs the logo and the picture's memory from the same small budget, after the
  // previews have used it.
  auto estimate = estimate_batch_job(c, {"/big.jpg"}, o, edit, 1);
  ASSERT_TRUE(estimate);
  EXPECT_EQ(estimate->sampled, 1u);
}

TEST(EstimateJob, SampleRuleAndScaling) {
  EXPECT_EQ(estimate_sample_indices(3, 5), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(estimate_sample_indices(100, 5), (std::vector<uint64_t>{0, 20, 40, 60, 80}));
  // Twenty requested samples are held to 8, and the division rounds down: sample 1 is 100 / 8 =
  // 12, sample 3 is 300 / 8 = 37.
  EXPECT_EQ(estimate_sample_indices(100, 20), (std::vector<uint64_t>{0, 12, 25, 37, 50, 62, 75, 87}));
  EXPECT_EQ(estimate_sample_indices(100, 0), (std::vector<uint64_t>{0}));
  EXPECT_TRUE(estimate_sample_indices(0, 5).empty());
  // The samples shrank from 4000000 to 1500000 bytes, a ratio of 0.375, and 0.375 of 40000000 is
  // 15000000.
  EXPECT_EQ(scale_estimate(1500000, 4000000, 40000000), 15000000u);
  EXPECT_EQ(scale_estimate(5, 0, 40), 0u);
  // The true product is far beyond 64 bits, so the result stops at the largest value instead of
  // wrapping.
  EXPECT_EQ(scale_estimate(UINT64_MAX, 1, UINT64_MAX), UINT64_MAX);

  Fixture f;
  f.put("/a.jpg", testing::encode_jpeg(testing::pattern_rgb(300, 200)));
  // The first bytes are a JPEG's, but no picture follows them. The space after the last escape
  // also ends it, since a hex escape takes in as many hex digits as follow.
  f.put("/b.jpg", "\xFF\xD8\xFF not a picture");
  f.put("/c.png", testing::encode_png(testing::pattern_rgb(200, 200)));
  ResizeOptions o;
  o.width = 100;
  o.keepAspect = true;
  o.format = FormatChoice::jpeg;
  const std::vector<std::string> paths = {"/a.jpg", "/b.jpg", "/c.png", "/missing.jpg"};
  // Five samples of four files means all four are tried; the broken and the missing one are
  // skipped, which leaves 2 sampled.
  auto e = estimate_batch_job(f.context(), paths, o, EditOptions{}, 5);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->files, 4u);
  EXPECT_EQ(e->sampled, 2u);
  uint64_t in = 0;
  // The total input counts the broken file, whose length is known, and leaves out the missing one.
  for (const auto& p : paths) {
    if (auto len = f.fs.file_len(p)) in += *len;
  }
  EXPECT_EQ(e->inputBytes, in);
  EXPECT_GT(e->estimatedBytes, 0u);
  EXPECT_EQ(e->missedInSample, 0u);

  EditOptions logo;
  logo.watermark.enabled = true;
  logo.watermark.kind = WmKind::image;
  logo.watermark.image.path = "/logo.png";
  // A missing logo would spoil every sample alike, so it fails the whole estimate instead of being
  // skipped.
  EXPECT_EQ(estimate_batch_job(f.context(), paths, o, logo, 5).error().message, "Watermark logo not found: /logo.png");
  // No paths is not an error: the answer is a record with its default values.
  auto none = estimate_batch_job(f.context(), {}, o, EditOptions{}, 5);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, BatchEstimate{});
}

TEST(BudgetWaits, WaitersBeyondTheBoundAreBusyAndTheRestGetTheirMemory) {
  MemoryBudget budget(100);
  BudgetWaits waits(2);
  // The whole budget is taken first, so that the two requests for 50 cannot be granted at once and
  // have to take both places among the waiters.
  std::optional<BudgetPermit> export_holds = budget.acquire(100, CancelFlag{});
  std::atomic<int> granted{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      // The permit is a temporary of the condition, so its 50 bytes go back as soon as the
      // condition has been evaluated.
      if (acquire_preview_budget(budget, waits, 50)) ++granted;
    });
  }
  while (waits.waiting() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Both places are taken, so this call must answer at once. If it waited, the test would hang,
  // because the memory is released further down on this same thread.
  auto third = acquire_preview_budget(budget, waits, 50);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message, busy_error().message);
  export_holds->release();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(granted.load(), 2);
  // A waiter that got its memory has also left its place, so later jobs can wait again.
  EXPECT_EQ(waits.waiting(), 0u);
  // A request for the full 100 succeeds only when both waiters' permits are back.
  EXPECT_TRUE(acquire_preview_budget(budget, waits, 100));
}

}  // namespace
}  // namespace lumeto

/*
 * Exercises the watermark entry points against small pictures encoded on the spot and kept in an
 * in-memory file system. The fixture supplies good, opaque, JPEG, damaged and oversized logos, and
 * a forwarding file system makes one path fail with a chosen system error. The tests go from
 * checking settings and loading logos to preparing, the reuse of the preview slot, and stamping.
 * The last one uses the real file system and leaves two pictures in the temporary folder for a
 * person to look at.
 */
#include "core/watermark/watermark.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>

#include "core/testing/forwarding_fs.h"
#include "core/testing/memory_fs.h"
#include "core/testing/pictures.h"
#include "core/testing/tempdir.h"
#include "core/base/utf8.h"
#include "core/watermark/normalize.h"

namespace lumeto {
namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Writes one byte per channel, so it suits 8-bit layouts. `alpha` goes into the last channel of
// layouts that have one and is ignored for the others.
Image solid(uint32_t w, uint32_t h, PixelLayout layout, uint8_t v, uint8_t alpha = 255) {
  Image img(w, h, layout);
  const unsigned ch = channel_count(layout);
  for (size_t i = 0; i < img.pixel_count(); ++i)
    for (unsigned c = 0; c < ch; ++c) img.data[i * ch + c] = has_alpha(layout) && c == ch - 1 ? alpha : v;
  return img;
}

// Leaves `kind` at its default, which the tests rely on being text.
WatermarkOptions text_options(std::string text) {
  WatermarkOptions o;
  o.enabled = true;
  o.text.content = std::move(text);
  return o;
}

WatermarkOptions logo_options(std::string path) {
  WatermarkOptions o;
  o.enabled = true;
  o.kind = WmKind::image;
  o.image.path = std::move(path);
  return o;
}

// A PNG that claims 30000 x 30000 RGBA pixels and holds nothing more.
std::string huge_png_header() {
  std::string ihdr("IHDR", 4);
  for (uint32_t v : {30000u, 30000u}) {
    // Most significant byte first, as PNG stores its numbers: 30000 is 0x7530 and becomes 00 00 75
    // 30.
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += char((v >> shift) & 255);
  }
  // The explicit length is needed because the string holds zero bytes, at the first of which a
  // plain literal would end.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  uint32_t crc = 0xFFFFFFFFu;  // the PNG chunk CRC, bit by bit
  for (char ch : ihdr) {
    crc ^= uint8_t(ch);
    // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  // The last four bytes are the chunk's length, 13: two 4-byte dimensions and the five bytes after
  // them. The chunk's type and CRC are not counted in it.
  std::string out("\x89PNG\r\n\x1a\n\x00\x00\x00\x0d", 12);
  out += ihdr;
  // With a correct checksum the header itself is well formed, so the logo has to be refused for
  // its size or its absent pixel data.
  for (int shift = 24; shift >= 0; shift -= 8) out += char((crc >> shift) & 255);
  return out;
}

struct Fixture {
  testing::MemoryFs fs;
  Fixture() {
    fs.put("/alpha.png", bytes(testing::encode_png(solid(8, 4, PixelLayout::Rgba8, 200, 100))));
    // Has an alpha channel with every pixel at 255, so it must be reported as having no alpha.
    fs.put("/opaque-alpha.png", bytes(testing::encode_png(solid(6, 3, PixelLayout::Rgba8, 50, 255))));
    fs.put("/opaque.png", bytes(testing::encode_png(solid(5, 2, PixelLayout::Rgb8, 9))));
    fs.put("/logo.jpg", bytes(testing::encode_jpeg(solid(8, 8, PixelLayout::Rgb8, 128))));
    Image clear = solid(4, 4, PixelLayout::Rgba8, 10, 255);
    // Byte 3 is the alpha of the first pixel: a single clear pixel has to be enough for hasAlpha.
    clear.data[3] = 0;
    fs.put("/clear.webp", bytes(testing::encode_webp(clear)));
    // The PNG signature is right but no chunk follows, so the format is recognised and the decode
    // must fail.
    fs.put("/junk.png", bytes("\x89PNG\r\n\x1a\n this is no picture"));
    const std::string png = testing::encode_png(solid(64, 64, PixelLayout::Rgba8, 1, 7));
    // Cut in half: the file starts as a valid PNG and ends too early.
    fs.put("/short.png", bytes(png.substr(0, png.size() / 2)));
    fs.put("/huge.png", bytes(huge_png_header()));
  }
};

TEST(WatermarkCheck, EveryIssueCodeWithItsBlockingFlagAndDetail) {
  Fixture f;
  std::string twenty;
  for (char32_t c = 0x4E00; c < 0x4E00 + 20; ++c) utf8_append(twenty, c);
  std::string first12;
  for (char32_t c = 0x4E00; c < 0x4E00 + 12; ++c) utf8_append(first12, c);
  auto changed = logo_options("/alpha.png");
  // No real logo here is 1 byte long, so the size alone makes this a change; the time of a
  // MemoryFs file comes out as 0 and matches.
  changed.image.fingerprint = Fingerprint{1, 0};
  auto unchanged = logo_options("/alpha.png");
  unchanged.image.fingerprint = Fingerprint{f.fs.bytes("/alpha.png").size(), 0};
  auto disabled = text_options("");
  disabled.enabled = false;
  struct Row {
    const char* name;
    WatermarkOptions options;
    std::vector<WatermarkIssue> want;
  };
  // In the unsupported-glyph row the leading "a" must not appear in the detail, and of the twenty
  // characters after it only the first twelve may.
  const Row rows[] = {
      {"disabled, even with an empty text", disabled, {}},
      {"logo path of spaces", logo_options("   "), {{WatermarkIssueCode::logoMissing, true, ""}}},
      {"missing logo", logo_options("/gone.png"), {{WatermarkIssueCode::logoMissing, true, "/gone.png"}}},
      {"JPEG logo",
       logo_options("/logo.jpg"),
       {{WatermarkIssueCode::logoUnreadable, true, "Watermark logo must be a PNG or WebP (JPEG has no transparency)"}}},
      {"logo changed since chosen", changed, {{WatermarkIssueCode::logoChanged, false, "/alpha.png"}}},
      {"logo as chosen", unchanged, {}},
      {"logo without a fingerprint", logo_options("/alpha.png"), {}},
      {"text of spaces", text_options(" \n "), {{WatermarkIssueCode::textEmpty, false, ""}}},
      {"twenty characters no face has",
       text_options("a" + twenty),
       {{WatermarkIssueCode::unsupportedGlyph, false, first12}}},
      {"Thai and Latin", text_options("Lumeto \u0E17\u0E35\u0E48\u0E19\u0E49\u0E33"), {}},
  };
  for (const auto& r : rows) EXPECT_EQ(check_watermark(f.fs, r.options), r.want) << r.name;
  // Fonts that failed to load block a text watermark, after the empty-text check.
  const EmbeddedFonts broken{{}, "bundled font #3 could not be parsed"};
  EXPECT_EQ(
      check_watermark(f.fs, text_options("x"), broken),
      (std::vector<WatermarkIssue>{{WatermarkIssueCode::fontError, true, "bundled font #3 could not be parsed"}}));
  // The same broken fonts with a blank text: the empty text must win, as it is checked first.
  EXPECT_EQ(check_watermark(f.fs, text_options(" "), broken),
            (std::vector<WatermarkIssue>{{WatermarkIssueCode::textEmpty, false, ""}}));
  // A hostile logo is unreadable, with the decoder's reason.
  for (const char* p : {"/junk.png", "/short.png", "/huge.png"}) {
    const auto issues = check_watermark(f.fs, logo_options(p));
    // An assertion that stops the test, since the lines below index the first issue.
    ASSERT_EQ(issues.size(), 1u) << p;
    EXPECT_EQ(issues[0].code, WatermarkIssueCode::logoUnreadable);
    EXPECT_TRUE(issues[0].blocking);
    // rfind from position 0 tests for a prefix, which leaves the decoder's own wording open.
    EXPECT_EQ(issues[0].detail.rfind("Watermark logo cannot be read: ", 0), 0u) << issues[0].detail;
  }
}

TEST(WatermarkLogo, InfoOnAlphaOpaqueAndJpegLogos) {
  Fixture f;
  struct Row {
    const char* path;
    uint32_t w, h;
    bool alpha;
  };
  for (const Row r : {Row{"/alpha.png", 8, 4, true}, Row{"/opaque-alpha.png", 6, 3, false},
                      Row{"/opaque.png", 5, 2, false}, Row{"/clear.webp", 4, 4, true}}) {
    auto info = read_logo_info(f.fs, r.path);
    ASSERT_TRUE(info) << r.path << info.error().message;
    // The fingerprint is the encoded file's size with a time of 0, so no size has to be written
    // down by hand.
    EXPECT_EQ(*info, (LogoInfo{r.w, r.h, r.alpha, {f.fs.bytes(r.path).size(), 0}})) << r.path;
  }
  auto logo = load_watermark_logo(f.fs, "/alpha.png");
  ASSERT_TRUE(logo);
  // (20000 + 127) / 255 is 78 in whole numbers, which is 78.43 rounded to the nearest.
  EXPECT_EQ(logo->raster.px(0, 0)[0], (200 * 100 + 127) / 255);  // premultiplied
  struct Err {
    const char* path;
    std::string message;
    CoreErrorKind kind;
  };
  for (const Err& e :
       {Err{"/logo.jpg", "Watermark logo must be a PNG or WebP (JPEG has no transparency)", CoreErrorKind::unsupported},
        Err{"/gone.png", "Watermark logo not found: /gone.png", CoreErrorKind::io}}) {
    auto r = read_logo_info(f.fs, e.path);
    ASSERT_FALSE(r) << e.path;
    EXPECT_EQ(r.error().message, e.message);
    EXPECT_EQ(r.error().kind, e.kind);
  }
  for (const char* p : {"/junk.png", "/huge.png"}) {
    auto bad = load_watermark_logo(f.fs, p);
    ASSERT_FALSE(bad) << p;
    EXPECT_EQ(bad.error().message.rfind("Watermark logo cannot be read: ", 0), 0u) << bad.error().message;
    // The loader's failure must also come out of prepare_watermark, not turn into a null "no
    // watermark".
    EXPECT_FALSE(prepare_watermark(f.fs, logo_options(p))) << p;
  }
}

// The files of a MemoryFs, except that asking for one path's size or contents fails with `error`,
// as a logo in a folder closed to us does.
class RefusingFs final : public testing::ForwardingFs {
 public:
  RefusingFs(const FileSystem& files, std::string path, IoError error)
      : ForwardingFs(files), path_(std::move(path)), error_(std::move(error)) {}
  // Contents are refused along with the size, so no way of reading the logo gets round the error.
  IoResult<std::unique_ptr<FileReader>> open(const std::string& p) const override {
    if (p == path_) return error_;
    return ForwardingFs::open(p);
  }
  IoResult<uint64_t> file_len(const std::string& p) const override {
    if (p == path_) return error_;
    return ForwardingFs::file_len(p);
  }
  IoResult<uint64_t> modified_secs(const std::string& p) const override {
    if (p == path_) return error_;
    return ForwardingFs::modified_secs(p);
  }

 private:
  std::string path_;
  IoError error_;
};

// Only a logo that is not there is "not found"; one the system will not let us read says why.
TEST(WatermarkLogo, AnUnreadableLogoIsNotCalledMissing) {
  Fixture f;
  struct Case {
    int os_error;
    std::string message;
    WatermarkIssue issue;
  };
  // The expected texts carry Linux's wording and error numbers (13 and 40). ENOENT is the one case
  // that must be worded as "not found" and give the logoMissing code.
  const std::vector<Case> cases = {
      {ENOENT, "Watermark logo not found: /alpha.png", {WatermarkIssueCode::logoMissing, true, "/alpha.png"}},
      {EACCES,
       "Watermark logo cannot be read: Permission denied (os error 13)",
       {WatermarkIssueCode::logoUnreadable, true, "Watermark logo cannot be read: Permission denied (os error 13)"}},
      {ELOOP,
       "Watermark logo cannot be read: Too many levels of symbolic links (os error 40)",
       {WatermarkIssueCode::logoUnreadable, true,
        "Watermark logo cannot be read: Too many levels of symbolic links (os error 40)"}},
  };
  // Turns issues into text, one line each, so that a mismatch prints as readable lines.
  const auto shown = [](const std::vector<WatermarkIssue>& issues) {
    std::string out;
    for (const WatermarkIssue& i : issues)
      out += std::string(json::enum_name(i.code)) + (i.blocking ? " blocking: " : ": ") + i.detail + "\n";
    return out;
  };
  for (const Case& c : cases) {
    const RefusingFs fs(f.fs, "/alpha.png", IoError::from_errno(c.os_error));
    const auto logo = load_watermark_logo(fs, "/alpha.png");
    ASSERT_FALSE(logo) << c.message;
    EXPECT_EQ(logo.error().message, c.message);
    EXPECT_EQ(logo.error().kind, CoreErrorKind::io) << c.message;
    EXPECT_EQ(read_logo_info(fs, "/alpha.png").error().message, c.message);
    // The same error seen through the settings check: the loader's message becomes the detail,
    // except for a missing logo, where the path does.
    EXPECT_EQ(shown(check_watermark(fs, logo_options("/alpha.png"))), shown({c.issue}));
  }
}

TEST(WatermarkPrepare, NothingForInactiveSettingsAndTheLoadersErrors) {
  Fixture f;
  auto off = text_options("x");
  off.enabled = false;
  auto none = prepare_watermark(f.fs, off);
  ASSERT_TRUE(none);
  // Success holding a null pointer, which is how "nothing to draw" differs from an error.
  EXPECT_FALSE(*none);
  auto missing = prepare_watermark(f.fs, logo_options("/gone.png"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), core_error(CoreErrorKind::io, "Watermark logo not found: /gone.png"));
  auto jpeg = prepare_watermark(f.fs, logo_options("/logo.jpg"));
  ASSERT_FALSE(jpeg);
  EXPECT_EQ(jpeg.error().kind, CoreErrorKind::unsupported);
  auto fonts = prepare_watermark(f.fs, text_options("x"), EmbeddedFonts{{}, "bundled font #0 could not be parsed"});
  ASSERT_FALSE(fonts);
  EXPECT_EQ(fonts.error(), core_error(CoreErrorKind::internal, "Watermark fonts: bundled font #0 could not be parsed"));
  auto text = prepare_watermark(f.fs, text_options("Lumeto"));
  // Tests both layers: the result is no error, and the pointer inside is not null.
  ASSERT_TRUE(text && *text);
  EXPECT_FALSE((*text)->tiled);
}

TEST(WatermarkPrepare, TheSlotReusesOneWatermarkUntilTheSettingsOrTheLogoChange) {
  Fixture f;
  // Declared before the slot, so it is destroyed after the slot and the logo permit kept there. 1
  // GiB is ample for an 8 x 4 logo, which asks for 8 * 32 + 4194304 = 4194560 bytes.
  MemoryBudget budget(1ull << 30);
  const LogoMemory memory{budget.total(), [&](uint64_t bytes) -> Result<BudgetPermit> {
                            return std::move(*budget.acquire(bytes, CancelFlag{}));
                          }};
  PreparedWatermarkSlot slot;
  const auto prepare_cached = [&](const WatermarkOptions& options) { return slot.get(f.fs, options, memory); };
  auto o = logo_options("/alpha.png");
  auto a = prepare_cached(o);
  auto b = prepare_cached(o);
  ASSERT_TRUE(a && *a && b && *b);
  // Same address, so the second call returned the kept watermark and prepared nothing.
  EXPECT_EQ(a->get(), b->get());
  Image p1 = apply_watermark(**a, solid(40, 30, PixelLayout::Rgb8, 0));
  Image p2 = apply_watermark(**b, solid(50, 20, PixelLayout::Rgb8, 0));
  // The two pictures differ in size and each left its own entry in the cache, both in one object
  // since `a` and `b` share it.
  EXPECT_EQ((*a)->cache.size(), 2u);
  // The logo rewritten (another size): prepared afresh.
  f.fs.put("/alpha.png", bytes(testing::encode_png(solid(9, 4, PixelLayout::Rgba8, 200, 100))));
  auto c = prepare_cached(o);
  ASSERT_TRUE(c && *c);
  // `a` still owns the old watermark, so the new one cannot have been given the same address by
  // chance.
  EXPECT_NE(c->get(), a->get());
  EXPECT_EQ((*c)->logo->width, 9u);
  // A failure leaves the slot as it was.
  auto bad = logo_options("/gone.png");
  EXPECT_FALSE(prepare_cached(bad));
  // Still the address of `c`: the failed call neither replaced nor emptied the slot.
  EXPECT_EQ(prepare_cached(o)->get(), c->get());
  // The key names every normalised setting.
  auto o2 = o;
  // Changes a setting that has nothing to do with the logo file, so the size and time parts of
  // both keys are equal and only the settings part can differ.
  o2.place.marginPct = 4;
  EXPECT_NE(prepared_watermark_key(f.fs, normalize_watermark_options(o)),
            prepared_watermark_key(f.fs, normalize_watermark_options(o2)));
}

TEST(WatermarkApply, LayoutsComeBackAsEightBitRgbOrRgba) {
  Fixture f;
  auto wm = prepare_watermark(f.fs, logo_options("/alpha.png"));
  ASSERT_TRUE(wm && *wm);
  struct Row {
    PixelLayout in, out;
  };
  // Whether alpha comes back depends only on whether the input layout has it; grey, 16-bit and
  // float inputs all end as 8-bit colour.
  for (const Row r : {Row{PixelLayout::L16, PixelLayout::Rgb8}, Row{PixelLayout::La8, PixelLayout::Rgba8},
                      Row{PixelLayout::Rgb32F, PixelLayout::Rgb8}, Row{PixelLayout::Rgba16, PixelLayout::Rgba8},
                      Row{PixelLayout::Rgb8, PixelLayout::Rgb8}, Row{PixelLayout::Rgba8, PixelLayout::Rgba8}}) {
    Image out = apply_watermark(**wm, Image(20, 10, r.in));
    EXPECT_EQ(out.layout, r.out) << int(r.in);
    EXPECT_EQ(out.width, 20u);
  }
  Image empty(0, 5, PixelLayout::L16);
  // Equal in every respect, the L16 layout included: an empty picture is returned before any
  // conversion.
  EXPECT_EQ(apply_watermark(**wm, empty), empty);
}

// The bounding box of the pixels that differ from the plain background.
struct Box {
  // Starts inside out, so the first changed pixel sets all four sides. x1 and y1 are one past the
  // last changed pixel, which makes x1 - x0 the width; with no change x0 stays above x1.
  uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
};
// Looks at the first three channels and skips alpha, so the picture must be 8-bit RGB or RGBA with
// the same background value in each colour.
Box changed_box(const Image& img, uint8_t bg) {
  Box b;
  const unsigned ch = channel_count(img.layout);
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x)
      for (unsigned c = 0; c < 3; ++c)
        if (img.row(y)[x * ch + c] != bg) {
          b.x0 = std::min(b.x0, x);
          b.y0 = std::min(b.y0, y);
          b.x1 = std::max(b.x1, x + 1);
          b.y1 = std::max(b.y1, y + 1);
        }
  return b;
}

// Outside the source tree, whatever folder the test runs in; the test prints where.
std::string sample_dir() {
  const std::string dir = (std::filesystem::temp_directory_path() / "lumeto-watermark-samples").string();
  // Does nothing when the folder is already there, so repeated runs write over the same two
  // pictures.
  std::filesystem::create_directories(dir);
  return dir;
}

// One picture per placement rule, written where a person can open them: a stamped JPEG with a
// Thai text in the bottom-right corner and a tiled PNG with Thai text over all of it.
TEST(WatermarkApply, StampedAndTiledThaiTextPictures) {
  LocalFs fs;
  auto single = text_options("\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48 \u0E19\u0E49\u0E33 Lumeto");
  single.text.sizePct = 8;
  single.text.color = {255, 255, 255};
  single.text.opacity = 1;
  auto wm = prepare_watermark(fs, single);
  ASSERT_TRUE(wm && *wm);
  Image stamped = apply_watermark(**wm, solid(900, 600, PixelLayout::Rgb8, 40));
  // Asks again for the placement apply_watermark used; the same watermark and picture size are
  // given, so the box can be compared with the pixels.
  const MarkPlacement p = mark_for_image(**wm, 900, 600);
  const Box b = changed_box(stamped, 40);
  const uint32_t margin = 18;  // 3 percent of 600
  // The ink sits inside the mark's box, which touches the bottom-right margins.
  EXPECT_GE(b.x0, uint32_t(p.position.x));
  EXPECT_LE(b.x1, uint32_t(p.position.x) + p.mark->width);
  // The box must end exactly at x = 882, and in the next line at y = 582. The ink is only held
  // within bounds, since glyphs need not fill their box.
  EXPECT_EQ(uint32_t(p.position.x) + p.mark->width, 900 - margin);
  EXPECT_EQ(uint32_t(p.position.y) + p.mark->height, 600 - margin);
  // A lower bound on the ink's width, so a mark that came out blank or tiny fails.
  EXPECT_GT(b.x1 - b.x0, 200u);
  const std::string dir = sample_dir();
  std::ofstream(dir + "/stamped-thai.jpg", std::ios::binary) << testing::encode_jpeg(stamped, 92);

  // A copy, so the text and its white colour carry over and only the mode, size and tile opacity
  // differ.
  auto tiled = single;
  tiled.mode = WmMode::tiled;
  tiled.text.sizePct = 4;
  tiled.tile.opacity = 0.5f;
  auto twm = prepare_watermark(fs, tiled);
  ASSERT_TRUE(twm && *twm);
  Image tiled_img = apply_watermark(**twm, solid(900, 600, PixelLayout::Rgba8, 40));
  // Marks in every quarter of the picture.
  for (uint32_t qy = 0; qy < 2; ++qy) {
    for (uint32_t qx = 0; qx < 2; ++qx) {
      bool inked = false;
      for (uint32_t y = qy * 300; y < qy * 300 + 300 && !inked; ++y)
        for (uint32_t x = qx * 450; x < qx * 450 + 450 && !inked; ++x) inked = tiled_img.row(y)[x * 4] != 40;
      EXPECT_TRUE(inked) << qx << "," << qy;
    }
  }
  std::ofstream(dir + "/tiled-thai.png", std::ios::binary) << testing::encode_png(tiled_img);
  std::cout << "pictures to look at: " << dir << "/stamped-thai.jpg, " << dir << "/tiled-thai.png\n";
}

}  // namespace
}  // namespace lumeto

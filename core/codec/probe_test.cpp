/*
 * Checks probing, opening and reduced decoding against generated pictures, with exact expected
 * errors and sizes. Most tests encode a small picture, sometimes patch bytes at fixed header
 * offsets, put it in a MemoryFs and look at what probe_image and open_image make of it. The
 * helpers stored_xy and expect_upright give a second account of the EXIF turns that does not use
 * apply_orientation, so the two can disagree. png_with_size and jpeg_with_size forge large
 * dimensions without large files, while ramps and mean_difference judge JPEGs decoded at a
 * fraction of their size.
 */
#include "core/codec/probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/codec/decoders.h"
#include "core/image/exif.h"
#include "core/testing/memory_fs.h"
#include "core/image/pixels.h"
#include "core/resample/resample.h"
#include "core/testing/pictures.h"
#include "core/testing/tempdir.h"

namespace lumeto {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in CoreError's own
// namespace and not in the unnamed one below. A failed comparison then prints kind and message,
// not raw bytes.
void PrintTo(const CoreError& e, std::ostream* os) { *os << core_error_kind_name(e.kind) << ": " << e.message; }

namespace {

using namespace lumeto::testing;

void put(MemoryFs& fs, const std::string& path, const std::string& bytes) {
  fs.put(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Where the orientation puts stored pixel (sx, sy) for upright pixel (x, y) of a W x H stored
// picture, written out from the EXIF definitions of where row 0 and column 0 belong.
std::pair<uint32_t, uint32_t> stored_xy(uint8_t o, uint32_t x, uint32_t y, uint32_t W, uint32_t H) {
  switch (o) {
    case 2: return {W - 1 - x, y};
    case 3: return {W - 1 - x, H - 1 - y};
    case 4: return {x, H - 1 - y};
    case 5: return {y, x};
    // In a 3 by 2 stored picture upright (0, 0) is taken from stored (0, 1), the bottom left, and
    // upright (1, 2) from (2, 0), the top right. x runs below H and y below W here, because the
    // sides are exchanged.
    case 6: return {y, H - 1 - x};
    case 7: return {W - 1 - y, H - 1 - x};
    case 8: return {W - 1 - y, x};
    default: return {x, y};
  }
}

// Looks up each upright pixel's stored origin and keeps the largest difference of any one byte, so
// one misplaced pixel can be enough to fail. The size and layout assertions must come first: the
// loops index both buffers with the same bpp and with coordinates derived from the stored sides.
void expect_upright(const Image& got, const Image& stored, uint8_t o, int tolerance, const std::string& what) {
  const bool swap = o >= 5;
  ASSERT_EQ(got.width, swap ? stored.height : stored.width) << what;
  ASSERT_EQ(got.height, swap ? stored.width : stored.height) << what;
  ASSERT_EQ(got.layout, stored.layout) << what;
  const unsigned bpp = bytes_per_pixel(got.layout);
  int worst = 0;
  for (uint32_t y = 0; y < got.height; ++y) {
    for (uint32_t x = 0; x < got.width; ++x) {
      auto [sx, sy] = stored_xy(o, x, y, stored.width, stored.height);
      for (unsigned c = 0; c < bpp; ++c) {
        worst = std::max(worst, std::abs(int(got.row(y)[x * bpp + c]) - int(stored.row(sy)[sx * bpp + c])));
      }
    }
  }
  EXPECT_LE(worst, tolerance) << what;
}

TEST(Probe, BadFiles) {
  // A real directory and LocalFs, not a MemoryFs: the missing.jpg case expects the operating
  // system's own error text.
  TempDir dir;
  LocalFs fs;
  const std::string jpeg = encode_jpeg(pattern_rgb(5, 4));
  std::string jpeg12 = jpeg;
  // The frame header starts with the marker FF C0 and a two-byte length, so the sample precision
  // is the byte at +4.
  jpeg12[jpeg12.find("\xff\xc0") + 4] = 12;
  std::string lossless = jpeg;
  // Changing the marker's second byte from C0 to C3 turns the baseline frame into a lossless one
  // without touching the rest.
  lossless[lossless.find("\xff\xc0") + 1] = '\xc3';
  std::string fractional = jpeg;  // luma sampled 3x1 against chroma 2x1
  // The three-byte component entries begin at +10, each with its sampling byte second: +11 for
  // luma, +14 for the first chroma. 0x31 against 0x21 is a ratio of 3 to 2 across, which libjpeg
  // turns down only when decompression starts, so the probe succeeds and opening fails.
  fractional[fractional.find("\xff\xc0") + 11] = 0x31;
  fractional[fractional.find("\xff\xc0") + 14] = 0x21;
  // The junk cases sit on the border of the 4096-byte tail. 4094 bytes after the marker leave FF
  // D9 as the first two bytes of the window; with 4095 the window starts at D9 and the pair is not
  // found.
  struct Case {
    const char* name;
    std::string bytes;  // absent file when "missing"
    CoreError probe;    // empty message: probing succeeds
    CoreError open;     // empty message: opening succeeds
  } cases[] = {
      {"photo.jpg",
       "",
       {"File is empty (0 bytes)", CoreErrorKind::corrupt},
       {"File is empty (0 bytes)", CoreErrorKind::corrupt}},
      {"photo.png",
       "just some text\n",
       {"Not a recognised image file", CoreErrorKind::unsupported},
       {"Not a recognised image file", CoreErrorKind::unsupported}},
      {"gif.jpg",
       "GIF89a\x01\x00\x01\x00\x00\x00\x00;",
       {"Unsupported format: Gif (JPG, PNG, WebP only)", CoreErrorKind::unsupported},
       {"Unsupported format (JPG, PNG, WebP only)", CoreErrorKind::unsupported}},
      {"tiff.jpg",
       std::string("II*\0\x08\0\0\0", 8),
       {"Unsupported format: Tiff (JPG, PNG, WebP only)", CoreErrorKind::unsupported},
       {"Unsupported format (JPG, PNG, WebP only)", CoreErrorKind::unsupported}},
      {"cut.jpg",
       jpeg.substr(0, jpeg.size() - 2),
       {"JPEG appears truncated (end-of-image marker missing)", CoreErrorKind::corrupt},
       {"JPEG appears truncated (end-of-image marker missing)", CoreErrorKind::corrupt}},
      {"junk.jpg", jpeg + std::string(1000, 'j'), {}, {}},
      {"mostJunk.jpg", jpeg + std::string(4094, 'j'), {}, {}},
      {"tooMuchJunk.jpg",
       jpeg + std::string(4095, 'j'),
       {"JPEG appears truncated (end-of-image marker missing)", CoreErrorKind::corrupt},
       {"JPEG appears truncated (end-of-image marker missing)", CoreErrorKind::corrupt}},
      {"soi.jpg",
       "\xff\xd8\xff\xd9",
       {"JPEG datastream contains no image", CoreErrorKind::corrupt},
       {"JPEG datastream contains no image", CoreErrorKind::corrupt}},
      {"twelve.jpg",
       jpeg12,
       {"Unsupported JPEG data precision 12", CoreErrorKind::unsupported},
       {"Unsupported JPEG data precision 12", CoreErrorKind::unsupported}},
      {"lossless.jpg",
       lossless,
       {"Unsupported JPEG process: SOF type 0xc3", CoreErrorKind::unsupported},
       {"Unsupported JPEG process: SOF type 0xc3", CoreErrorKind::unsupported}},
      {"fractional.jpg", fractional, {}, {"Fractional sampling not implemented yet", CoreErrorKind::unsupported}},
      {"missing.jpg",
       "missing",
       {"No such file or directory (os error 2)", CoreErrorKind::io},
       {"No such file or directory (os error 2)", CoreErrorKind::io}},
  };
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    if (c.bytes != "missing") dir.put(c.name, c.bytes);
    // An empty expected message means success.
    auto expect = [&](const auto& got, const CoreError& want, const char* op) {
      if (want.message.empty()) {
        EXPECT_TRUE(got.ok()) << op << " " << c.name << ": " << (got.ok() ? "" : got.error().message);
      } else if (got.ok()) {
        ADD_FAILURE() << op << " " << c.name << " succeeded";
      } else {
        EXPECT_EQ(got.error(), want) << op << " " << c.name;
      }
    };
    expect(probe_image(fs, path), c.probe, "probe");
    expect(open_image(fs, path), c.open, "open");
  }
}

TEST(Probe, TruncatedAndDamagedPngAndWebp) {
  MemoryFs fs;
  const std::string png = encode_png(pattern_rgb(40, 30));
  const std::string webp = encode_webp(pattern_rgb(40, 30));
  // Takes off the 12-byte IEND chunk and 18 bytes before it. The header at the front is whole, so
  // the fault shows only when the pixels are read.
  put(fs, "cut.png", png.substr(0, png.size() - 30));
  std::string crc = png;
  // Eight signature bytes, four of length, four of type and 13 of data put the IHDR checksum at
  // offset 29. One flipped bit in it must fail even the probe.
  crc[29] ^= 1;  // inside the IHDR checksum
  put(fs, "crc.png", crc);
  // Twenty bytes hold the 12-byte RIFF header and one 8-byte chunk header, so there is no picture
  // size to read.
  put(fs, "cut.webp", webp.substr(0, 20));
  put(fs, "half.webp", webp.substr(0, webp.size() / 2));

  EXPECT_TRUE(probe_image(fs, "cut.png").ok());  // the header is whole
  EXPECT_EQ(open_image(fs, "cut.png").error(), (CoreError{"failed to fill whole buffer", CoreErrorKind::corrupt}));
  EXPECT_EQ(probe_image(fs, "crc.png").error(), (CoreError{"IHDR: CRC error", CoreErrorKind::corrupt}));
  EXPECT_EQ(probe_image(fs, "cut.webp").error().kind, CoreErrorKind::corrupt);
  EXPECT_EQ(open_image(fs, "half.webp").error().kind, CoreErrorKind::corrupt);
}

TEST(Probe, ReportsSizeFormatAndUprightDimensions) {
  MemoryFs fs;
  put(fs, "dir/a.png", encode_png(pattern_rgb(5, 3)));
  put(fs, "dir/b.JPG", encode_jpeg(pattern_rgb(5, 3), 90, exif_block(6)));
  put(fs, "dir/c.webp", encode_webp(pattern_rgb(5, 3), exif_block(8, true, false)));
  put(fs, "dir/webp-named.png", encode_webp(pattern_rgb(2, 2)));

  auto a = probe_image(fs, "dir/a.png");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, (ProbeInfo{"dir/a.png", "a.png", 5, 3, fs.file_len("dir/a.png").value(), OutputFormat::png, 0}));
  auto b = probe_image(fs, "dir/b.JPG");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->width, 3u);
  EXPECT_EQ(b->height, 5u);
  EXPECT_EQ(b->format, OutputFormat::jpeg);
  auto c = probe_image(fs, "dir/c.webp");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->width, 3u);
  EXPECT_EQ(c->format, OutputFormat::webp);
  EXPECT_EQ(probe_image(fs, "dir/webp-named.png")->format, OutputFormat::webp);
}

TEST(Probe, OrientationsOneToEight) {
  MemoryFs fs;
  const Image stored = pattern_rgb(3, 2);
  for (uint8_t o = 1; o <= 8; ++o) {
    const std::string tag = "orientation " + std::to_string(o);
    // A PNG eXIf chunk holds the bare TIFF data, so the six-byte Exif prefix used in JPEG segments
    // is cut off.
    put(fs, "p.png", encode_png(stored, exif_block(o).substr(6)));
    put(fs, "w.webp", encode_webp(stored, exif_block(o, o % 2 == 0, false)));
    put(fs, "j.jpg", encode_jpeg(stored, 100, exif_block(o, o % 2 == 1)));
    for (const char* path : {"p.png", "w.webp", "j.jpg"}) {
      auto info = probe_image(fs, path);
      ASSERT_TRUE(info.ok()) << tag << " " << path;
      EXPECT_EQ(info->width, o >= 5 ? 2u : 3u) << tag << " " << path;
      auto pic = open_image(fs, path);
      ASSERT_TRUE(pic.ok()) << tag << " " << path << ": " << pic.error().message;
      // PNG and WebP are lossless here and must match to the byte; JPEG may be off by 6 even at
      // quality 100.
      expect_upright(pic->image, stored, o, path[0] == 'j' ? 6 : 0, tag + " " + path);
    }
  }
  // An extended WebP whose EXIF flag is set but whose EXIF chunk is empty reads as upright.
  std::string empty_exif = encode_webp(stored, "ABCD");
  const size_t chunk = empty_exif.rfind("EXIF");
  // The EXIF chunk, 8 bytes of header and the 4 bytes ABCD, has to be the last one; otherwise the
  // resize would cut off other data as well.
  ASSERT_EQ(chunk + 12, empty_exif.size());
  empty_exif.resize(chunk + 8);
  for (size_t k = 0; k < 4; ++k) empty_exif[chunk + 4 + k] = 0;
  // A RIFF size leaves out the first 8 bytes of the file and is stored lowest byte first. Without
  // this update the file would still claim the 4 bytes just removed.
  const uint32_t riff = uint32_t(empty_exif.size() - 8);
  for (size_t k = 0; k < 4; ++k) empty_exif[4 + k] = char((riff >> (8 * k)) & 0xFF);
  put(fs, "e.webp", empty_exif);
  auto empty_info = probe_image(fs, "e.webp");
  ASSERT_TRUE(empty_info.ok()) << empty_info.error().message;
  EXPECT_EQ(empty_info->width, 3u);
  auto empty_pic = open_image(fs, "e.webp");
  ASSERT_TRUE(empty_pic.ok()) << empty_pic.error().message;
  EXPECT_EQ(empty_pic->image, stored);
  // Values outside 1..8 and a damaged block change nothing.
  for (const std::string& exif :
       {exif_block(9), exif_block(0), exif_block(6).substr(0, 20), std::string("Exif\0\0MM", 8)}) {
    put(fs, "x.png", encode_png(stored, exif));
    auto pic = open_image(fs, "x.png");
    ASSERT_TRUE(pic.ok());
    EXPECT_EQ(pic->image, stored);
  }
}

TEST(Probe, QuarterTurnsOfWideLayouts) {
  // Orientation works on whole pixels of any size.
  Image img(3, 2, PixelLayout::Rgba32F);
  for (size_t i = 0; i < img.data.size(); ++i) img.data[i] = uint8_t(i);
  // 6 and 8 are quarter turns in opposite directions and cancel out. 5 and 7 mirror across a
  // diagonal, so each undoes itself.
  Image back = apply_orientation(apply_orientation(img, 6), 8);
  EXPECT_EQ(back, img);
  EXPECT_EQ(apply_orientation(apply_orientation(img, 5), 5), img);
  EXPECT_EQ(apply_orientation(apply_orientation(img, 7), 7), img);
  Image half = apply_orientation(img, 3);
  // A half turn brings the last stored pixel to the front: row 1, pixel 2, at 16 bytes per pixel.
  EXPECT_EQ(std::memcmp(half.row(0), img.row(1) + 2 * 16, 16), 0);
}

// The CRC-32 that PNG uses, one bit at a time. It lets a patched IHDR carry a valid checksum,
// since a wrong one would be refused with a CRC error and not for its size.
uint32_t crc32_of(const char* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= uint8_t(p[i]);
    // 0u - (c & 1) is all ones when the low bit is set and 0 otherwise, so the constant is mixed
    // in only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Stored size patched into a generated file's header; only the header is valid past that.
std::string png_with_size(uint32_t w, uint32_t h, const std::string& exif = {}) {
  std::string png = encode_png(pattern_rgb(2, 2), exif);
  for (int i = 0; i < 4; ++i) {
    // Width and height are stored highest byte first: 20001 is 0x4E21 and becomes 00 00 4E 21.
    png[16 + i] = char(w >> (24 - 8 * i));
    png[20 + i] = char(h >> (24 - 8 * i));
  }
  // A PNG checksum covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from
  // offset 12.
  const uint32_t crc = crc32_of(png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = char(crc >> (24 - 8 * i));
  return png;
}

std::string jpeg_with_size(uint16_t w, uint16_t h, const std::string& exif = {}) {
  std::string jpeg = encode_jpeg(pattern_rgb(2, 2), 90, exif);
  // After marker, length and precision come the height at +5 and the width at +7, in that order. A
  // JPEG header has no checksum to renew, but the compressed data still belongs to a 2 by 2
  // picture.
  const size_t sof = jpeg.find("\xff\xc0");
  jpeg[sof + 5] = char(h >> 8);
  jpeg[sof + 6] = char(h);
  jpeg[sof + 7] = char(w >> 8);
  jpeg[sof + 8] = char(w);
  return jpeg;
}

TEST(Probe, SizeLimitsAtTheirBorders) {
  MemoryFs fs;
  // 20000 by 10000 is exactly MAX_INPUT_PIXELS and passes; one more column gives 200010000 and
  // does not. The turned files store the sides exchanged, so that the probe's upright wording can
  // be told from the stored wording of opening.
  put(fs, "limit.png", png_with_size(20000, 10000));
  put(fs, "over.png", png_with_size(20001, 10000));
  put(fs, "turned.png", png_with_size(10000, 20001, exif_block(6).substr(6)));
  put(fs, "over.jpg", jpeg_with_size(20001, 10000));
  put(fs, "turned.jpg", jpeg_with_size(10000, 20001, exif_block(8)));
  // Beyond libjpeg's own 65500 px per side.
  put(fs, "huge.jpg", jpeg_with_size(65535, 65535));
  put(fs, "hugeTurned.jpg", jpeg_with_size(65535, 4000, exif_block(6)));
  // Only 131002 pixels, well within the pixel limit, but one column more than libjpeg allows.
  put(fs, "wideStrip.jpg", jpeg_with_size(65501, 2));
  // Refused before the decoder sets up rows of that width (gigabytes for this one).
  put(fs, "wide.png", png_with_size(654311431, 5));

  auto limit = probe_image(fs, "limit.png");
  ASSERT_TRUE(limit.ok()) << limit.error().message;
  EXPECT_EQ(limit->width * uint64_t(limit->height), MAX_INPUT_PIXELS);

  // The probe names the upright size and the limit; opening names the stored size, before any
  // turn. Within the pixel limit, libjpeg's refusal of the width stands.
  enum Call { probe, open };
  const auto refusal = [&](Call call, const char* file) -> std::optional<CoreError> {
    if (call == probe) {
      if (auto r = probe_image(fs, file); !r) return r.error();
    } else if (auto r = open_image(fs, file); !r) {
      return r.error();
    }
    return std::nullopt;
  };
  const struct {
    Call call;
    const char* file;
    const char* text;
  } refusals[] = {
      {probe, "over.png", "Image too large: 20001\u00d710000 (limit 200 MP)"},
      {probe, "turned.png", "Image too large: 20001\u00d710000 (limit 200 MP)"},
      {probe, "over.jpg", "Image too large: 20001\u00d710000 (limit 200 MP)"},
      {probe, "turned.jpg", "Image too large: 20001\u00d710000 (limit 200 MP)"},
      {open, "over.png", "Image too large: 20001\u00d710000"},
      {open, "wide.png", "Image too large: 654311431\u00d75"},
      {open, "turned.jpg", "Image too large: 10000\u00d720001"},
      {open, "turned.png", "Image too large: 10000\u00d720001"},
      {probe, "huge.jpg", "Image too large: 65535\u00d765535 (limit 200 MP)"},
      {open, "huge.jpg", "Image too large: 65535\u00d765535"},
      {probe, "hugeTurned.jpg", "Image too large: 4000\u00d765535 (limit 200 MP)"},
      {open, "hugeTurned.jpg", "Image too large: 65535\u00d74000"},
      {probe, "wideStrip.jpg", "Maximum supported image dimension is 65500 pixels"},
      {open, "wideStrip.jpg", "Maximum supported image dimension is 65500 pixels"},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(refusal(r.call, r.file), std::optional(CoreError{r.text, CoreErrorKind::tooLarge}))
        << (r.call == probe ? "probe " : "open ") << r.file;
  }
}

TEST(Probe, PngLayouts) {
  MemoryFs fs;
  // The bytes in fixture are packed as PNG stores them. 0x80 at one bit per pixel is a set pixel,
  // then a clear one, hence 255 and 0. 16-bit samples are stored highest byte first and come out
  // in the byte order of a little-endian machine, hence 0x12 0x34 becoming 0x34 0x12.
  struct Case {
    const char* what;
    PngFixture fixture;
    // A tRNS chunk adds an alpha channel to the layout. With a transparent grey of 9, the pixel 9
    // gets alpha 0 and the 3 gets 255. In the 4-bit palette 0x10 means index 1, then index 0; the
    // only alpha entry, 128, belongs to index 0, so index 1 is opaque.
    PixelLayout want;
    std::vector<uint8_t> pixels;  // decoded bytes
  } cases[] = {
      {"grey 1-bit", {2, 1, PNG_COLOR_TYPE_GRAY, 1, {0x80}}, PixelLayout::L8, {255, 0}},
      {"grey 8-bit", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {3, 250}}, PixelLayout::L8, {3, 250}},
      {"grey 16-bit", {1, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34}}, PixelLayout::L16, {0x34, 0x12}},
      {"grey tRNS",
       {2, 1, PNG_COLOR_TYPE_GRAY, 8, {3, 9}, {}, {}, true, {0, 0, 0, 0, 9}},
       PixelLayout::La8,
       {3, 255, 9, 0}},
      {"grey+alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {7, 254}}, PixelLayout::La8, {7, 254}},
      {"palette",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{1, 2, 3}, {4, 5, 6}}},
       PixelLayout::Rgb8,
       {4, 5, 6, 1, 2, 3}},
      {"palette 4-bit tRNS",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x10}, {{1, 2, 3}, {4, 5, 6}}, {128}},
       PixelLayout::Rgba8,
       {4, 5, 6, 255, 1, 2, 3, 128}},
      {"rgb tRNS",
       {1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}, {}, {}, true, {0, 1, 2, 3, 0}},
       PixelLayout::Rgba8,
       {1, 2, 3, 0}},
      {"rgba 16-bit",
       {1, 1, PNG_COLOR_TYPE_RGBA, 16, {0, 1, 0, 2, 0, 3, 0xff, 0xfe}},
       PixelLayout::Rgba16,
       {1, 0, 2, 0, 3, 0, 0xfe, 0xff}},
  };
  for (auto& c : cases) {
    put(fs, "x.png", encode_png(c.fixture));
    auto pic = open_image(fs, "x.png");
    ASSERT_TRUE(pic.ok()) << c.what << ": " << pic.error().message;
    EXPECT_EQ(pic->image.layout, c.want) << c.what;
    EXPECT_EQ(pic->image.data, c.pixels) << c.what;
    EXPECT_EQ(pic->format, OutputFormat::png);
  }
  // Interlaced pictures come out row by row like the others.
  PngFixture inter{5, 3, PNG_COLOR_TYPE_RGB, 8, pattern_rgb(5, 3).data};
  inter.interlace = true;
  put(fs, "i.png", encode_png(inter));
  EXPECT_EQ(open_image(fs, "i.png")->image, pattern_rgb(5, 3));
}

TEST(Probe, JpegAndWebpLayouts) {
  MemoryFs fs;
  Image grey(4, 4, PixelLayout::L8);
  std::fill(grey.data.begin(), grey.data.end(), 90);
  put(fs, "g.jpg", encode_jpeg(grey));
  put(fs, "p.jpg", encode_jpeg(pattern_rgb(16, 16), 100, {}, true));
  Image rgba = to_rgba8(pattern_rgb(3, 3));
  rgba.data[3] = 10;
  put(fs, "a.webp", encode_webp(rgba));
  put(fs, "lossy.webp", encode_webp(pattern_rgb(3, 3), {}, false));
  // An Rgba8 image serves as the carrier of four CMYK samples. With the fourth at 255 the colour
  // is expected to equal the first three, 200, 100 and 50, apart from JPEG loss.
  Image cmyk(3, 2, PixelLayout::Rgba8);
  for (size_t i = 0; i < cmyk.data.size(); i += 4) {
    cmyk.data[i] = 200;
    cmyk.data[i + 1] = 100;
    cmyk.data[i + 2] = 50;
    cmyk.data[i + 3] = 255;
  }
  put(fs, "cmyk.jpg", encode_jpeg(cmyk, 100, exif_block(6), false, true));

  auto g = open_image(fs, "g.jpg");
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->image.layout, PixelLayout::L8);
  EXPECT_EQ(g->image.data, grey.data);
  auto p = open_image(fs, "p.jpg");
  ASSERT_TRUE(p.ok()) << p.error().message;
  expect_upright(p->image, pattern_rgb(16, 16), 1, 8, "progressive");
  auto a = open_image(fs, "a.webp");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->image, rgba);
  EXPECT_TRUE(has_transparency(a->image));
  auto c = open_image(fs, "cmyk.jpg");
  ASSERT_TRUE(c.ok()) << c.error().message;
  EXPECT_EQ(c->image.layout, PixelLayout::Rgb8);
  EXPECT_EQ(c->image.width, 2u);  // turned while decoding
  for (size_t i = 0; i < c->image.data.size(); i += 3) {
    EXPECT_NEAR(c->image.data[i], 200, 2);
    EXPECT_NEAR(c->image.data[i + 1], 100, 2);
    EXPECT_NEAR(c->image.data[i + 2], 50, 2);
  }
  auto l = open_image(fs, "lossy.webp");
  ASSERT_TRUE(l.ok());
  EXPECT_EQ(l->image.layout, PixelLayout::Rgb8);
}

TEST(Probe, AnimatedWebpGivesItsFirstFrame) {
  Image first = pattern_rgb(4, 3), second(4, 3, PixelLayout::Rgb8);
  WebPAnimEncoderOptions opt;
  ASSERT_TRUE(WebPAnimEncoderOptionsInit(&opt));
  WebPAnimEncoder* enc = WebPAnimEncoderNew(4, 3, &opt);
  WebPConfig config;
  ASSERT_TRUE(WebPConfigInit(&config));
  config.lossless = 1;
  int ts = 0;
  for (const Image* frame : {&first, &second}) {
    WebPPicture pic;
    ASSERT_TRUE(WebPPictureInit(&pic));
    pic.use_argb = 1;
    pic.width = 4;
    pic.height = 3;
    ASSERT_TRUE(WebPPictureImportRGB(&pic, frame->data.data(), 12));
    ASSERT_TRUE(WebPAnimEncoderAdd(enc, &pic, ts, &config));
    ts += 100;
    WebPPictureFree(&pic);
  }
  // A null frame closes the animation. Its time, 200 ms, gives the second frame its length; the
  // frames themselves start at 0 and 100.
  ASSERT_TRUE(WebPAnimEncoderAdd(enc, nullptr, ts, nullptr));
  WebPData data;
  WebPDataInit(&data);
  ASSERT_TRUE(WebPAnimEncoderAssemble(enc, &data));
  MemoryFs fs;
  put(fs, "anim.webp", std::string(reinterpret_cast<const char*>(data.bytes), data.size));
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);

  auto info = probe_image(fs, "anim.webp");
  ASSERT_TRUE(info.ok()) << info.error().message;
  EXPECT_EQ(info->width, 4u);
  auto pic = open_image(fs, "anim.webp");
  ASSERT_TRUE(pic.ok()) << pic.error().message;
  // Reduced to RGB first, because the decoded frame may carry an alpha channel that the source
  // does not have.
  EXPECT_EQ(to_rgb8(pic->image), first);
}

TEST(Probe, Transparency) {
  MemoryFs fs;
  Image opaque = to_rgba8(pattern_rgb(3, 2));
  put(fs, "o.png", encode_png(opaque));
  EXPECT_FALSE(has_transparency(open_image(fs, "o.png")->image));
  put(fs, "la.png", encode_png(PngFixture{2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {1, 255, 2, 254}}));
  EXPECT_TRUE(has_transparency(open_image(fs, "la.png")->image));
  put(fs, "la16.png", encode_png(PngFixture{1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0, 0, 0xff, 0xfe}}));
  EXPECT_FALSE(has_transparency(open_image(fs, "la16.png")->image));  // 65534 rounds to 255
  put(fs, "la16t.png", encode_png(PngFixture{1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0, 0, 0xff, 0x7e}}));
  EXPECT_TRUE(has_transparency(open_image(fs, "la16t.png")->image));  // 65406 rounds to 254
  EXPECT_FALSE(has_transparency(pattern_rgb(2, 2)));
  Image f(1, 1, PixelLayout::Rgba32F);
  // Below 1, yet 254.6 + 0.5 = 255.1 reaches 255, so this alpha counts as opaque.
  const float px[4] = {0, 0, 0, 254.6f / 255.0f};
  std::memcpy(f.data.data(), px, 16);
  EXPECT_FALSE(has_transparency(f));
}

TEST(Probe, RealPicturesTurnUpright) {
  const char* root = std::getenv("LUMETO_TESTDATA");
  const std::string dir = root ? std::string(root) + "/exif-orientation" : "";
  // Needs outside pictures found through LUMETO_TESTDATA; without the variable or the first
  // picture the test is skipped, not failed.
  if (dir.empty() || !std::filesystem::exists(dir + "/Landscape_1.jpg")) GTEST_SKIP() << "no test pictures";
  LocalFs fs;
  for (const char* kind : {"Landscape", "Portrait"}) {
    auto twin = open_image(fs, dir + "/" + kind + "_1.jpg");
    ASSERT_TRUE(twin.ok());
    for (int o = 0; o <= 8; ++o) {
      const std::string path = dir + "/" + kind + "_" + std::to_string(o) + ".jpg";
      auto info = probe_image(fs, path);
      ASSERT_TRUE(info.ok()) << path;
      auto pic = open_image(fs, path);
      ASSERT_TRUE(pic.ok()) << path;
      const Image& a = pic->image;
      const Image& b = twin->image;
      ASSERT_EQ(a.width, b.width) << path;
      ASSERT_EQ(a.height, b.height) << path;
      EXPECT_EQ(info->width, a.width) << path;
      EXPECT_EQ(info->height, a.height) << path;
      // Each file was compressed on its own and shows its own number in the middle: compare
      // 8x8 block means (every third block each way) and allow the few blocks of the number to differ.
      size_t blocks = 0, off = 0;
      for (uint32_t by = 0; by + 8 <= a.height; by += 24) {
        for (uint32_t bx = 0; bx + 8 <= a.width; bx += 24) {
          long sa = 0, sb = 0;
          for (uint32_t y = by; y < by + 8; ++y) {
            for (uint32_t x = bx * 3; x < (bx + 8) * 3; ++x) {
              sa += a.row(y)[x];
              sb += b.row(y)[x];
            }
          }
          ++blocks;
          // A block sums 8 by 8 by 3 = 192 values, so it is off when the sums differ by more than
          // 2304. The comparison adds 1 or 0.
          off += static_cast<double>(std::abs(sa - sb)) / 192.0 > 12.0;
        }
      }
      EXPECT_LT(double(off) / double(blocks), 0.03) << path << ": " << off << " of " << blocks;
    }
  }
}

// open_image with a DecodeAtLeast: the JPEG comes reduced by n/8, the smallest n whose picture
// still covers the asked size upright, for every orientation and layout; the pixels stay close to
// the whole picture reduced alike; bad files fail as they do when decoded whole.

uint32_t eighths(uint32_t side, unsigned n) { return uint32_t((uint64_t(side) * n + 7) / 8); }

// Smooth ramps in both directions and a bright corner: any wrong turn or mirror shows at once.
Image ramps(uint32_t w, uint32_t h) {
  Image img(w, h, PixelLayout::Rgb8);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.row(y) + x * 3;
      p[0] = uint8_t(x * 255 / w);
      p[1] = uint8_t(y * 255 / h);
      p[2] = x < w / 4 && y < h / 4 ? 230 : 20;
    }
  }
  return img;
}

double mean_difference(const Image& a, const Image& b) {
  // Both images must have the same number of bytes and at least one: the loop runs over a and
  // indexes b alike, and an empty a would divide by 0. Callers bring the whole picture to the
  // reduced size first.
  double sum = 0;
  for (size_t i = 0; i < a.data.size(); ++i) sum += std::abs(int(a.data[i]) - int(b.data[i]));
  return sum / double(a.data.size());
}

TEST(ReducedDecode, PicksTheSmallestEighthThatCovers) {
  struct Case {
    uint32_t w, h;
    uint8_t orientation;
    DecodeAtLeast at_least;
    unsigned want;
  };
  // One eighth of 6000 by 4000 is 750 by 500, so asking for 751 needs 2. Under orientation 8 the
  // upright size is 4000 by 6000, and 2667 by 4000 needs 6 since 5 gives only 2500 by 3750. For 7
  // by 3 under orientation 5, 6 eighths give 3 by 6 rounded up, 7 give 3 by 7. A size larger than
  // the picture ends at 8.
  const Case cases[] = {
      {6000, 4000, 1, {256, 171}, 1},
      {6000, 4000, 1, {750, 500}, 1},
      {6000, 4000, 1, {751, 500}, 2},
      {6000, 4000, 1, {512, 501}, 2},
      {6000, 4000, 6, {500, 750}, 1},
      {6000, 4000, 6, {750, 500}, 2},
      {6000, 4000, 8, {2667, 4000}, 6},
      {6000, 4000, 1, {6000, 4000}, 8},
      {6000, 4000, 1, {6001, 1}, 8},
      {6000, 4000, 1, {0, 0}, 1},
      {1, 1, 1, {1, 1}, 1},
      {7, 3, 5, {3, 7}, 7},
      {17, 9, 1, {4, 2}, 2},
      {17, 9, 1, {3, 2}, 1},
      {65500, 65500, 3, {65500, 1}, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jpeg_scale_eighths(c.w, c.h, c.orientation, c.at_least), c.want)
        << c.w << "x" << c.h << " o" << int(c.orientation) << " at least " << c.at_least.width << "x"
        << c.at_least.height;
  }
}

TEST(ReducedDecode, SizesForEveryEighthAndOrientation) {
  // Sides that are no multiple of 8, so every reduction rounds up.
  const uint32_t W = 203, H = 75;
  const Image stored = ramps(W, H);
  MemoryFs fs;
  for (uint8_t o = 1; o <= 8; ++o) {
    put(fs, "j.jpg", encode_jpeg(stored, 95, exif_block(o)));
    auto whole = open_image(fs, "j.jpg");
    ASSERT_TRUE(whole) << whole.error().message;
    const bool swap = o >= 5;
    const uint32_t uw = swap ? H : W, uh = swap ? W : H;
    for (unsigned n = 1; n <= 8; ++n) {
      const uint32_t rw = eighths(uw, n), rh = eighths(uh, n);
      // Exactly the size of n eighths, then one more pixel on either side, which n no longer covers.
      for (const DecodeAtLeast asked : {DecodeAtLeast{rw, rh}, DecodeAtLeast{rw + 1, rh}, DecodeAtLeast{rw, rh + 1}}) {
        const std::string tag = "o" + std::to_string(o) + " at least " + std::to_string(asked.width) + "x" +
                                std::to_string(asked.height);
        const bool exact = asked.width == rw && asked.height == rh;
        // One pixel more on either side has to move the choice up by a single step, as each step
        // adds at least nine pixels even to the shorter side. At 8 it stays, because nothing
        // larger exists.
        const unsigned m = exact ? n : std::min(n + 1, 8u);
        auto got = open_image(fs, "j.jpg", asked);
        ASSERT_TRUE(got) << tag << ": " << got.error().message;
        const Image& img = got->image;
        EXPECT_EQ(img.layout, PixelLayout::Rgb8) << tag;
        EXPECT_EQ(std::make_pair(img.width, img.height), std::make_pair(eighths(uw, m), eighths(uh, m))) << tag;
        // The request is capped at the picture's own size: at 8 eighths 204 is asked of a side of
        // 203.
        EXPECT_TRUE(img.width >= std::min(asked.width, uw) && img.height >= std::min(asked.height, uh)) << tag;
        if (m == 8) {
          EXPECT_EQ(img, whole->image) << tag;
          continue;
        }
        // Upright and close to the whole picture averaged down to the same size.
        auto reduced_whole = resample(whole->image, img.width, img.height, ResampleFilter::box);
        ASSERT_TRUE(reduced_whole);
        // The DCT reduction and the box average are different filters, so closeness is asked for,
        // not equality; a wrong turn of the ramps would go far beyond 6.
        EXPECT_LT(mean_difference(img, *reduced_whole), 6.0) << tag;
      }
    }
  }
}

TEST(ReducedDecode, GreyCmykAndProgressiveFiles) {
  MemoryFs fs;
  Image grey(40, 24, PixelLayout::L8);
  for (size_t i = 0; i < grey.data.size(); ++i) grey.data[i] = uint8_t(i * 7);
  Image cmyk(40, 24, PixelLayout::Rgba8);
  for (size_t i = 0; i < cmyk.data.size(); ++i) cmyk.data[i] = uint8_t(i % 4 == 3 ? 255 : 40 * (i % 4));
  put(fs, "g.jpg", encode_jpeg(grey, 90));
  put(fs, "c.jpg", encode_jpeg(cmyk, 90, exif_block(6), false, true));
  put(fs, "p.jpg", encode_jpeg(ramps(40, 24), 90, exif_block(8), true));
  struct Case {
    const char* path;
    PixelLayout layout;
    uint32_t w, h;
  };
  for (const Case& c : {Case{"g.jpg", PixelLayout::L8, 10, 6}, Case{"c.jpg", PixelLayout::Rgb8, 6, 10},
                        Case{"p.jpg", PixelLayout::Rgb8, 6, 10}}) {
    // One pixel less than the expected size on both sides. For 40 by 24 that asks for 9 by 5: 1/8
    // gives 5 by 3, too small, and 2/8 gives 10 by 6. The turned files want the same with the
    // sides exchanged.
    auto got = open_image(fs, c.path, DecodeAtLeast{c.w - 1, c.h - 1});
    ASSERT_TRUE(got) << c.path << ": " << got.error().message;
    EXPECT_EQ(got->image.layout, c.layout) << c.path;
    EXPECT_EQ(std::make_pair(got->image.width, got->image.height), std::make_pair(c.w, c.h)) << c.path;
    auto whole = open_image(fs, c.path);
    ASSERT_TRUE(whole);
    auto reduced_whole = resample(whole->image, c.w, c.h, ResampleFilter::box);
    ASSERT_TRUE(reduced_whole);
    EXPECT_LT(mean_difference(got->image, *reduced_whole), 6.0) << c.path;
  }
  // Other formats decode whole.
  put(fs, "p.png", encode_png(ramps(40, 24)));
  auto png = open_image(fs, "p.png", DecodeAtLeast{5, 3});
  ASSERT_TRUE(png);
  EXPECT_EQ(png->image.width, 40u);
}

TEST(ReducedDecode, BadFilesFailAsWhenDecodedWhole) {
  const std::string good = encode_jpeg(ramps(120, 80), 90, exif_block(6));
  const size_t sos = good.find("\xff\xda");
  ASSERT_NE(sos, std::string::npos);
  std::string scrambled = encode_jpeg(ramps(120, 80), 90, exif_block(6), true);
  // Starts 40 bytes past the first scan marker, so that the headers before it stay readable, and
  // stops before the last two bytes, so that FF D9 survives and the decoder is reached at all.
  for (size_t i = scrambled.find("\xff\xda") + 40; i < scrambled.size() - 2; i += 3)
    scrambled[i] = char(scrambled[i] ^ 0x5A);
  std::string twelve = good;
  twelve[good.find("\xff\xc0") + 4] = 12;
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;  // null: whatever the whole decode gives, a picture or an error
  };
  // short.jpg promises 4000 by 3000 pixels but has data for 2 by 2. What the whole decode makes of
  // it is left open; the reduced decode has to end the same way.
  const Case cases[] = {
      {"cut.jpg", good.substr(0, sos + 200), "JPEG appears truncated (end-of-image marker missing)"},
      {"headless.jpg", good.substr(0, sos) + "\xff\xd9", "Invalid JPEG file structure: missing SOS marker"},
      // The pixel limit counts the stored size, however small the reduced picture would be.
      {"over.jpg", jpeg_with_size(20001, 10000, exif_block(6)), "Image too large: 20001\u00d710000"},
      {"huge.jpg", jpeg_with_size(65535, 65535), "Image too large: 65535\u00d765535"},
      {"twelve.jpg", twelve, "Unsupported JPEG data precision 12"},
      {"short.jpg", jpeg_with_size(4000, 3000), nullptr},
      {"scrambled.jpg", scrambled, nullptr},
  };
  MemoryFs fs;
  for (const Case& c : cases) {
    put(fs, c.name, c.bytes);
    auto whole = open_image(fs, c.name);
    if (c.error) {
      ASSERT_FALSE(whole.ok()) << c.name;
      EXPECT_EQ(whole.error().message, c.error) << c.name;
    }
    // The upright size is 80 by 120 for the files made from the 120 by 80 ramps, so 1 by 1 gives
    // 1/8 and 40 by 60 exactly 4/8.
    for (const DecodeAtLeast asked : {DecodeAtLeast{1, 1}, DecodeAtLeast{40, 60}}) {
      auto reduced = open_image(fs, c.name, asked);
      if (!whole.ok()) {
        ASSERT_FALSE(reduced.ok()) << c.name;
        EXPECT_EQ(reduced.error(), whole.error()) << c.name;
        continue;
      }
      ASSERT_TRUE(reduced.ok()) << c.name << ": " << reduced.error().message;
      // Three bytes for each pixel even where the file ran out of data, so the buffer must not
      // come back short.
      EXPECT_EQ(reduced->image.data.size(), reduced->image.pixel_count() * 3) << c.name;
      EXPECT_GE(reduced->image.width, asked.width) << c.name;
      EXPECT_GE(reduced->image.height, asked.height) << c.name;
    }
  }
}

}  // namespace
}  // namespace lumeto

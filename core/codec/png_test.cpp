/*
 * Checks the grey PNG writer and the in-memory decoder against independent readings of the same
 * bytes. Samples made from formulas are encoded, read back by two decoders, then taken apart chunk
 * by chunk and inflated with zlib alone. The helpers work out checksums and row filtering
 * themselves, so a mistake in the writer is not repeated in what it is compared with. A second
 * group starts from one good file, damages it or falsifies its header, and expects a given kind of
 * error.
 */
#include "core/codec/png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <png.h>
#include <zlib.h>

#include "core/testing/pictures.h"

namespace lumeto {
namespace {

// The span borrows the string's bytes, so the string must outlive it.
std::span<const uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

uint32_t crc32_of(const uint8_t* p, size_t n) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0 - (c & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is mixed
    // in only when a 1 is shifted out.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A PNG whose header claims another size, depth and colour type, with a valid checksum: what a
// hostile file needs to get past libpng's first checks.
std::string with_header(std::string png, uint32_t w, uint32_t h, uint8_t depth, uint8_t colour) {
  // Big-endian, as PNG stores numbers: 20000 (0x4e20) is written as 00 00 4e 20.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + size_t(i)] = char(uint8_t(v >> (24 - 8 * i)));
  };
  // The signature takes 8 bytes and the chunk's length and type 4 each, so the IHDR data begins at
  // 16.
  put32(16, w);
  put32(20, h);
  png[24] = char(depth);
  png[25] = char(colour);
  // The checksum covers the type and 13 data bytes, 17 from offset 12, and must be computed after
  // the fields are changed.
  put32(29, crc32_of(reinterpret_cast<const uint8_t*>(png.data()) + 12, 17));
  return png;
}

// libpng's own simplified reader, as a second opinion beside decode_png_bytes.
std::vector<uint8_t> read_grey_with_libpng(const std::vector<uint8_t>& png, uint32_t w, uint32_t h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  // PNG_IMAGE_SIZE depends on the format, so this comes before the buffer is sized.
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  // A wrong size or a failed read gives an empty vector, which cannot equal the samples of a real
  // picture.
  if (image.width != w || image.height != h || !png_image_finish_read(&image, nullptr, out.data(), 0, nullptr))
    out.clear();
  png_image_free(&image);
  return out;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The chunk types in order and the IDAT data joined, each chunk's CRC checked on the way.
struct Chunks {
  std::vector<std::string> types;
  std::vector<uint8_t> idat;
};
Chunks walk_chunks(const std::vector<uint8_t>& png) {
  Chunks c;
  // Starts behind the signature. A chunk is its data plus 12 bytes of length, type and CRC, so an
  // IHDR of 13 data bytes at 8 puts the next chunk at 33.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = be32(&png[at]);
    const std::string type(png.begin() + long(at) + 4, png.begin() + long(at) + 8);
    // The CRC covers the type and the data but not the length field, hence length + 4.
    EXPECT_EQ(be32(&png[at + 8 + length]), crc32_of(&png[at + 4], length + 4)) << type;
    if (type == "IDAT") c.idat.insert(c.idat.end(), &png[at + 8], &png[at + 8 + length]);
    c.types.push_back(type);
    at += 12 + length;
  }
  return c;
}

// What the zlib stream must hold: each row behind filter type 2 (Up), the first against zeros.
std::vector<uint8_t> up_filtered(const std::vector<uint8_t>& s, uint32_t w, uint32_t h) {
  std::vector<uint8_t> out;
  for (size_t y = 0; y < h; ++y) {
    out.push_back(2);
    // The difference wraps modulo 256: 10 below 250 gives 16.
    for (size_t x = 0; x < w; ++x) out.push_back(uint8_t(s[y * w + x] - (y ? s[(y - 1) * w + x] : 0)));
  }
  return out;
}

TEST(GreyPng, RoundTripsThroughBothReaders) {
  struct Case {
    const char* name;
    uint32_t w, h;
    std::function<uint8_t(uint32_t, uint32_t)> at;
    bool several_strips;
    uint64_t file_fnv;  // FNV-1a 64 of the PNG's bytes
  };
  const auto soft_disc = [](uint32_t x, uint32_t y) {
    if (x > 1000 && y > 700) return uint8_t((x * 2654435761u ^ y * 40503u) >> 7);  // noise: stored blocks
    const double dx = x - 600.0, dy = y - 450.0, d = std::sqrt(dx * dx + dy * dy) - 350.0;
    // The edge falls by 16 per pixel, from 255 to 0 within about 8 pixels either side of the
    // radius of 350.
    return uint8_t(std::clamp(127.5 - d * 16.0, 0.0, 255.0));
  };
  // Strips hold about 256 KiB: 300 x 40 is 12,000 samples and fits in one, while 1000 x 600 is
  // 600,000 and needs several.
  const Case cases[] = {
      {"1 x 1", 1, 1, [](uint32_t, uint32_t) { return uint8_t(200); }, false, 0xc7268fc152f9b2df},
      {"one column of many rows", 1, 300000,
       [](uint32_t, uint32_t y) { return uint8_t(y / 900 % 2 ? 255 : y % 7 * 40); }, true, 0xbad81ec9d6360363},
      {"soft disc over several strips", 1200, 900, soft_disc, true, 0x55d0b5b16894e78a},
      {"every row as the one above", 300, 40, [](uint32_t x, uint32_t) { return uint8_t(x * 7); }, false,
       0xd9cf545449ed732f},
      {"all 0", 1000, 600, [](uint32_t, uint32_t) { return uint8_t(0); }, true, 0xbcf18cf343cc8881},
      {"all 255", 1000, 600, [](uint32_t, uint32_t) { return uint8_t(255); }, true, 0x23e706b18bded928},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> samples(size_t(c.w) * c.h);
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x) samples[size_t(y) * c.w + x] = c.at(x, y);
    auto png = encode_grey_png(samples, c.w, c.h);
    ASSERT_TRUE(png.ok()) << png.error().message;
    EXPECT_EQ(be32(&(*png)[16]), c.w);
    EXPECT_EQ(be32(&(*png)[20]), c.h);
    EXPECT_EQ((*png)[24], 8);
    EXPECT_EQ((*png)[25], PNG_COLOR_TYPE_GRAY);  // no alpha
    EXPECT_EQ((*png)[28], 0);                    // no interlace

    auto back = decode_png_bytes(*png, 1 << 30);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back->layout, PixelLayout::L8);
    EXPECT_EQ(back->width, c.w);
    EXPECT_EQ(back->height, c.h);
    EXPECT_TRUE(back->data == samples);
    EXPECT_TRUE(read_grey_with_libpng(*png, c.w, c.h) == samples);

    // The IDAT chunks hold one zlib stream of exactly the Up-filtered rows; uncompress checks its
    // Adler-32. The strips show as one IDAT each, then the Adler-32's.
    const Chunks chunks = walk_chunks(*png);
    // The least is IHDR, one strip, the Adler-32's IDAT and IEND; more than four chunks therefore
    // means more than one strip.
    ASSERT_GE(chunks.types.size(), 4u);
    EXPECT_EQ(chunks.types.front(), "IHDR");
    EXPECT_EQ(chunks.types.back(), "IEND");
    EXPECT_EQ(std::count(chunks.types.begin(), chunks.types.end(), "IDAT"), long(chunks.types.size()) - 2);
    EXPECT_EQ(chunks.types.size() > 4, c.several_strips);
    const std::vector<uint8_t> filtered = up_filtered(samples, c.w, c.h);
    // One spare byte lets a stream that is one byte too long show up as a size difference; a
    // longer one makes uncompress fail.
    std::vector<uint8_t> inflated(filtered.size() + 1);
    uLongf inflated_size = uLongf(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &inflated_size, chunks.idat.data(), uLong(chunks.idat.size())), Z_OK);
    inflated.resize(inflated_size);
    EXPECT_TRUE(inflated == filtered);

    // Strips may be deflated on several threads, so a second run must not differ by their timing.
    auto again = encode_grey_png(samples, c.w, c.h);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(*again == *png);
    // Stored masks stay byte for byte what earlier builds wrote: the same samples, the same file.
    uint64_t digest = 14695981039346656037ull;
    for (uint8_t b : *png) digest = (digest ^ b) * 1099511628211ull;
    EXPECT_EQ(digest, c.file_fnv) << std::hex << digest;
  }
}

TEST(GreyPng, RefusesWrongSizes) {
  const std::vector<uint8_t> samples(7 * 5, 1);
  // 35 samples are given where 7 x 4 needs 28.
  EXPECT_EQ(encode_grey_png(samples, 7, 4).error(),
            core_error(CoreErrorKind::invalidOptions, "Grey samples do not match the picture size"));
  // No samples do match 0 x 5, so the size comparison alone would let this through.
  EXPECT_EQ(encode_grey_png({}, 0, 5).error(),
            core_error(CoreErrorKind::invalidOptions, "PNG cannot hold an empty picture"));
  EXPECT_EQ(encode_grey_png({}, 5, 0).error(),
            core_error(CoreErrorKind::invalidOptions, "PNG cannot hold an empty picture"));
}

TEST(PngBytes, HostileFilesAreErrors) {
  const std::string good = testing::encode_png(testing::pattern_rgb(4, 3));
  // An empty message means that only the kind is compared.
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t limit;
    CoreErrorKind kind;
    std::string message;
  };
  // 20000 x 20000 comes with a limit of 2^40 bytes, so that the pixel limit is what refuses it.
  // 4000 x 4000 at 8 bytes a pixel needs 128,000,000 bytes, far above 1 << 20.
  const Case cases[] = {
      {"empty", "", 1 << 20, CoreErrorKind::corrupt, "File is empty (0 bytes)"},
      {"not a PNG", "GIF89a......", 1 << 20, CoreErrorKind::unsupported, "Not a PNG file"},
      {"a JPEG", testing::encode_jpeg(testing::pattern_rgb(4, 3)), 1 << 20, CoreErrorKind::unsupported,
       "Not a PNG file"},
      {"signature only", good.substr(0, 8), 1 << 20, CoreErrorKind::corrupt, "failed to fill whole buffer"},
      {"cut in the pixels", good.substr(0, good.size() - 20), 1 << 20, CoreErrorKind::corrupt, ""},
      {"header checksum wrong",
       [&] {
         // Byte 20 is the top byte of the height, so 3 becomes 16,777,219 while the stored
         // checksum stays as it was.
         std::string b = good;
         b[20] ^= 1;
         return b;
       }(),
       1 << 20, CoreErrorKind::corrupt, "IHDR: CRC error"},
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
  // Shows that the refusals above come from the changes made to the file and not from the file
  // itself.
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, testing::pattern_rgb(4, 3));
}

}  // namespace
}  // namespace lumeto

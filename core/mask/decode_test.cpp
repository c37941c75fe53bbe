/*
 * Checks open_image_fingerprinted against open_image, which serves as the reference for pixels,
 * layout, format and error texts. Encoded pictures go into an in-memory file system, and each is
 * opened both ways, then once more with a kept buffer supplied. The finished fingerprint must
 * equal image_fingerprint of the reference picture, whether its bytes were hashed during decoding
 * or left to finish(). A second test drives PictureFingerprint directly with partial and
 * mismatched input.
 */
#include "core/mask/decode.h"

#include <gtest/gtest.h>

#include "core/testing/memory_fs.h"
#include "core/testing/pictures.h"

namespace lumeto {
namespace {

using namespace lumeto::testing;

// Detail everywhere, so that a row out of place changes the pixels.
Image detailed(uint32_t w, uint32_t h, PixelLayout layout) {
  Image img(w, h, layout);
  // The index is multiplied in 64 bits and bits 13 to 20 are kept: byte 0 gives 0, byte 1 gives
  // 187.
  for (size_t i = 0; i < img.data.size(); ++i) img.data[i] = uint8_t((i * 2654435761u) >> 13);
  return img;
}

// Drops the second half and appends the JPEG end marker, so the decoder meets a proper ending with
// picture data lacking before it.
std::string damaged_but_ended(std::string jpeg) {
  jpeg.resize(jpeg.size() / 2);
  return jpeg + "\xFF\xD9";
}

TEST(FingerprintedDecode, GivesOpenImagesPictureAndItsFingerprint) {
  const Image rgb = detailed(257, 131, PixelLayout::Rgb8);
  Image cmyk = detailed(64, 40, PixelLayout::Rgba8);
  struct Case {
    const char* name;
    std::string bytes;
    bool while_decoding;  // the fingerprint is taken as the rows arrive
  };
  const Case cases[] = {
      {"JPEG", encode_jpeg(rgb, 90), true},
      {"grey JPEG", encode_jpeg(detailed(90, 300, PixelLayout::L8), 90), true},
      {"CMYK JPEG", encode_jpeg(cmyk, 90, {}, false, true), true},
      {"progressive JPEG", encode_jpeg(rgb, 80, {}, true), true},
      {"JPEG with orientation 1", encode_jpeg(rgb, 90, exif_block(1)), true},
      {"damaged JPEG", damaged_but_ended(encode_jpeg(rgb, 90)), true},
      {"JPEG turned a quarter", encode_jpeg(rgb, 90, exif_block(6)), false},
      {"JPEG turned upside down", encode_jpeg(rgb, 90, exif_block(3)), false},
      {"PNG", encode_png(rgb), false},
      {"WebP", encode_webp(rgb), false},
      {"cut-off JPEG", encode_jpeg(rgb, 90).substr(0, 600), false},
      {"not a picture", "plain text, not a picture", false},
      {"empty file", "", false},
  };
  MemoryFs fs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs.put(c.name, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    const auto expected = open_image(fs, c.name);
    auto got = open_image_fingerprinted(fs, c.name);
    // An assertion, because the lines below read either both errors or both pictures.
    ASSERT_EQ(got.ok(), expected.ok());
    if (!expected) {
      EXPECT_EQ(got.error().kind, expected.error().kind);
      EXPECT_EQ(got.error().message, expected.error().message);
      continue;
    }
    const Image& picture = got->decoded.image;
    EXPECT_EQ(got->decoded.format, expected->format);
    EXPECT_EQ(picture.layout, expected->image.layout);
    EXPECT_EQ(picture.width, expected->image.width);
    EXPECT_EQ(picture.height, expected->image.height);
    EXPECT_TRUE(picture.data == expected->image.data);
    // Tells the two routes apart: a streamed picture has had all its bytes added before finish(),
    // one decoded whole has had none.
    EXPECT_EQ(got->fingerprint.bytes_added(), c.while_decoding ? picture.data.size() : 0u);
    EXPECT_EQ(got->fingerprint.finish(picture), image_fingerprint(expected->image));

    // Into a kept frame still holding another picture's bytes: the same picture.
    MemoryBudget budget(uint64_t{1} << 30);
    KeptBuffers frames(budget);
    // The filler has exactly the frame's size, so a row the decoder failed to write would show up
    // as 0xA5 bytes.
    frames.keep(std::vector<uint8_t>(expected->image.data.size(), 0xA5));
    auto kept = open_image_fingerprinted(fs, c.name, &frames);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->decoded.image.data == expected->image.data);
    EXPECT_EQ(kept->fingerprint.finish(kept->decoded.image), image_fingerprint(expected->image));
    // Streaming takes the buffer out of the store, leaving 0 bytes; the other route never touches
    // it. For the 257×131 RGB JPEG, 101001 bytes go in and none remain.
    EXPECT_EQ(frames.kept_bytes(), c.while_decoding ? 0u : expected->image.data.size());
  }
  EXPECT_EQ(open_image_fingerprinted(fs, "no such file").error().message,
            open_image(fs, "no such file").error().message);
}

TEST(FingerprintedDecode, AFingerprintBegunForAnotherPictureIsTakenAgainWhole) {
  const Image picture = detailed(20, 10, PixelLayout::Rgb8);
  PictureFingerprint half(20, 10);
  half.add(picture.data.data(), picture.data.size() / 2);
  EXPECT_EQ(half.finish(picture), image_fingerprint(picture));
  // 10×20 and 20×10 hold the same number of bytes, so only the dimensions reveal that this
  // fingerprint was begun for another picture.
  PictureFingerprint other(10, 20);
  other.add(picture.data.data(), picture.data.size() / 2);
  EXPECT_EQ(other.finish(picture), image_fingerprint(picture));
  // Here width and height agree, and the 16-bit layout is what differs from the first case.
  const Image wide(20, 10, PixelLayout::Rgb16);
  PictureFingerprint begun(20, 10);
  begun.add(wide.data.data(), 6);
  EXPECT_EQ(begun.finish(wide), image_fingerprint(wide));
}

}  // namespace
}  // namespace lumeto

/*
 * Exercises the mask step at two levels. The first test drives apply_refine_mask through a mask
 * store in a temporary folder, changing the files between calls to reach each note. The others
 * call apply_mask_to_image and decontaminate_edges directly on tiny pictures whose expected bytes
 * can be worked out by hand. The helpers at the top build those pictures and the options.
 */
#include "core/mask/apply.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/mask/store.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using testing::TempDir;

Image rgba_fill(uint32_t w, uint32_t h, std::array<uint8_t, 4> px) {
  Image img(w, h, PixelLayout::Rgba8);
  for (size_t i = 0; i < img.pixel_count(); ++i) std::copy(px.begin(), px.end(), img.data.begin() + ptrdiff_t(i * 4));
  return img;
}

// Bytes step by 13 and wrap at 256, so neighbouring pixels differ; the second pixel is 44, 57, 70,
// which the black fill case below relies on.
Image rgb_pattern(uint32_t w, uint32_t h) {
  Image img(w, h, PixelLayout::Rgb8);
  for (size_t i = 0; i < img.data.size(); ++i) img.data[i] = uint8_t(i * 13 + 5);
  return img;
}

// Fields are filled by position: enabled, transparent, bg, decontaminate. By default the result
// stays transparent with the fringe untouched.
RefineOptions on(bool transparent = true, std::array<uint8_t, 3> bg = {255, 255, 255}, bool decontaminate = false) {
  return RefineOptions{true, transparent, bg, decontaminate};
}

// The steps build on one another: nothing saved, a sound mask, a changed picture, damaged files,
// then a removed mask file. Reordering them changes the expected notes.
TEST(RefineApply, NotesForMissingStaleAndInvalidMasks) {
  TempDir data;
  LocalFs fs;
  const RefineOptions opts = on();
  const MaskStore store{refine_store_dir(data.path())};
  const std::string pic = "/pics/p.png", key = refine_key(pic);
  const Image picture = rgb_pattern(4, 3);
  // The picture is passed by value, so each call works on a copy and `picture` stays usable for
  // comparison.
  const auto run = [&](const Image& img, const RefineOptions& o) { return apply_refine_mask(fs, &store, pic, img, o); };

  RefineOptions off = opts;
  off.enabled = false;
  auto r = run(picture, off);
  EXPECT_EQ(r.image, picture);
  EXPECT_EQ(r.note, std::nullopt);

  r = run(picture, opts);
  EXPECT_EQ(r.image, picture);
  EXPECT_EQ(r.note, RefineNote::missing);
  EXPECT_EQ(apply_refine_mask(fs, nullptr, pic, picture, opts).note, RefineNote::missing);  // no store given

  // One byte for each of the 4 × 3 pixels. The picture is opaque, so the resulting alphas equal
  // the mask: (255 × 128 + 127) / 255 = 128.
  const std::vector<uint8_t> mask(12, 128);
  ASSERT_TRUE(save_refine_session(store.dir, pic, 4, 3, image_fingerprint(picture), mask, mask, {}, true).ok());
  r = run(picture, opts);
  EXPECT_EQ(r.image.layout, PixelLayout::Rgba8);
  EXPECT_EQ(alpha_plane(r.image.data), mask);
  EXPECT_EQ(r.note, std::nullopt);

  // The file was replaced by an edited picture of the same size, or by one of another size.
  Image edited = picture;
  // A single flipped bit keeps the size, so only the fingerprint can tell the pictures apart.
  edited.data[5] ^= 1;
  r = run(edited, opts);
  EXPECT_EQ(r.image, edited);
  EXPECT_EQ(r.note, RefineNote::stale);
  // 3 × 4 has the same number of pixels as 4 × 3, so width and height must be compared separately.
  EXPECT_EQ(run(rgb_pattern(3, 4), opts).note, RefineNote::stale);

  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the next read.
  const auto put = [&](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  };
  const std::string meta = refine_meta_path(store.dir, key), mask_file = refine_mask_path(store.dir, key);
  const std::string sound_mask = testing::read_file(mask_file);
  // The bytes given for fp can't occur in UTF-8 text; the explicit length takes exactly those two.
  put(meta, "LMREFINE1\nw=4\nh=3\nfp=" + std::string("\xff\xfe", 2) + "\n");
  r = run(picture, opts);
  EXPECT_EQ(r.image, picture);
  EXPECT_EQ(r.note, RefineNote::invalid);
  // The meta file is made sound again first, so that the halved mask file alone accounts for the
  // next invalid note.
  put(meta, format_refine_meta({4, 3, image_fingerprint(picture)}));
  put(mask_file, sound_mask.substr(0, sound_mask.size() / 2));
  EXPECT_EQ(run(picture, opts).note, RefineNote::invalid);
  // A sealed group without its mask file has nothing to apply.
  std::filesystem::remove(mask_file);
  EXPECT_EQ(run(picture, opts).note, RefineNote::missing);
}

TEST(RefineApply, MaskingAndFilling) {
  // Mask 128 on an opaque pixel gives alpha 128; filled onto white, a channel of 0 becomes 127.
  auto cut = apply_mask_to_image(rgba_fill(1, 1, {0, 0, 0, 255}), std::vector<uint8_t>{128}, on());
  EXPECT_EQ(cut.data, (std::vector<uint8_t>{0, 0, 0, 128}));
  auto filled = apply_mask_to_image(rgba_fill(1, 1, {0, 0, 0, 255}), std::vector<uint8_t>{128}, on(false));
  EXPECT_EQ(filled.layout, PixelLayout::Rgb8);
  EXPECT_EQ(filled.data, (std::vector<uint8_t>{127, 127, 127}));
  // Existing transparency is multiplied, not replaced.
  EXPECT_EQ(apply_mask_to_image(rgba_fill(1, 1, {9, 9, 9, 100}), std::vector<uint8_t>{255}, on()).data[3], 100);
  // 100 × 128 + 127 = 12927, and 12927 / 255 gives 50 in whole numbers.
  EXPECT_EQ(apply_mask_to_image(rgba_fill(1, 1, {9, 9, 9, 100}), std::vector<uint8_t>{128}, on()).data[3], 50);
  // Removed areas onto black: no alpha channel left.
  auto black = apply_mask_to_image(rgb_pattern(2, 1), std::vector<uint8_t>{0, 255}, on(false, {0, 0, 0}));
  // The first pixel has mask 0 and takes the background; the second has mask 255 and keeps its own
  // colour.
  EXPECT_EQ(black.layout, PixelLayout::Rgb8);
  EXPECT_EQ(black.data, (std::vector<uint8_t>{0, 0, 0, 44, 57, 70}));
  // Other layouts are brought to 8-bit RGBA first; a short mask leaves the rest opaque.
  Image wide(3, 1, PixelLayout::L16);
  for (size_t i = 0; i < 3; ++i) reinterpret_cast<uint16_t*>(wide.data.data())[i] = 65535;
  auto grey = apply_mask_to_image(wide, std::vector<uint8_t>{0, 64}, on());
  // Two mask bytes for three pixels: the third keeps the full alpha it got from the conversion.
  EXPECT_EQ(grey.data, (std::vector<uint8_t>{255, 255, 255, 0, 255, 255, 255, 64, 255, 255, 255, 255}));
}

// A 9 × 9 RGBA picture whose centre pixel has `alpha` and colour `own`, surrounded by `ring`
// opaque pixels of colour `around` (the rest fully transparent).
Image neighbourhood(uint8_t alpha, uint8_t own, uint8_t around, int ring) {
  // Unplaced pixels have the surrounding colour but alpha 0, so they never count as samples.
  Image img = rgba_fill(9, 9, {around, around, around, 0});
  int placed = 0;
  // Rows and columns 1 to 7 are exactly the 7 × 7 window around (4, 4). Leaving out the centre,
  // `ring` can place at most 48 pixels, filled row by row from the top left.
  for (uint32_t y = 1; y < 8 && placed < ring; ++y) {
    for (uint32_t x = 1; x < 8 && placed < ring; ++x) {
      if (x == 4 && y == 4) continue;
      img.row(y)[x * 4 + 3] = 255;
      ++placed;
    }
  }
  // Column 4 starts at byte 16 of the row, which is why the checks below read bytes 16 (red) and
  // 19 (alpha).
  uint8_t* c = img.row(4) + 16;
  c[0] = c[1] = c[2] = own;
  c[3] = alpha;
  return img;
}

TEST(RefineApply, EdgeDecontamination) {
  struct Case {
    const char* name;
    Image img;
    uint8_t red;
  };
  Image busy = neighbourhood(128, 200, 100, 48);
  // Four of the 48 red samples become 250. Their mean is 112.5 and the deviation about 41, above
  // the limit of 24, though green and blue stay flat.
  for (uint32_t x = 1; x < 8; x += 2) busy.row(2)[x * 4] = 250;  // one channel scattered
  Image near = neighbourhood(128, 200, 100, 48);
  const Case cases[] = {
      {"worked example: alpha 128, red 200 among red 100", neighbourhood(128, 200, 100, 48), 160},
      {"opaque pixels are left", neighbourhood(255, 200, 100, 48), 200},
      {"transparent pixels are left", neighbourhood(0, 200, 100, 48), 200},
      {"three opaque neighbours are too few", neighbourhood(128, 200, 100, 3), 200},
      {"four are enough", neighbourhood(128, 200, 100, 4), 160},
      {"a busy neighbourhood is left", busy, 200},
      {"a colour within 7 of the mean is left", neighbourhood(128, 107, 100, 48), 107},
      {"8 away moves", neighbourhood(128, 108, 100, 48), 105},
      {"the shift stops at 48", neighbourhood(1, 255, 0, 48), 207},
  };
  for (const Case& c : cases) {
    // The copy is changed in place while c.img stays as it was, serving both as the colours before
    // masking and as the reference for alpha.
    Image img = c.img;
    decontaminate_edges(img, c.img.data);
    EXPECT_EQ(img.row(4)[16], c.red) << c.name;
    EXPECT_EQ(img.row(4)[19], c.img.row(4)[19]) << c.name;  // alpha unchanged
  }
  // Through the mask step: only the copy taken before masking is sampled.
  Image flat = rgba_fill(9, 9, {100, 100, 100, 255});
  flat.row(4)[16] = 200;
  std::vector<uint8_t> mask(81, 255);
  // Only the centre becomes partly transparent; its 48 neighbours stay opaque at 100, which
  // repeats the worked example through the whole step.
  mask[4 * 9 + 4] = 128;
  RefineOptions opts = on(true, {255, 255, 255}, true);
  EXPECT_EQ(apply_mask_to_image(flat, mask, opts).row(4)[16], 160);
  opts.decontaminate = false;
  EXPECT_EQ(apply_mask_to_image(flat, mask, opts).row(4)[16], 200);
}

}  // namespace
}  // namespace lumeto

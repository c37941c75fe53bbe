// Background removal on real photographs of people, through the engine's public entry with the
// embedded model: the mask keeps the person and drops the background, judged on boxes marked by
// hand inside the person and inside the background of the upright picture. Each cut-out is written
// as a PNG under the build folder (test-output/person/) for a person to look at. Skips when the
// shared test pictures are absent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/codec/encode.h"
#include "core/codec/probe.h"
#include "core/image/pixels.h"
#include "core/io/fs.h"
#include "core/model/background.h"

namespace lumeto {
namespace {

// A rectangle of the upright picture, in pixels: [x0, x1) x [y0, y1).
struct Box {
  uint32_t x0, y0, x1, y1;
};

struct PersonPicture {
  const char* file;  // under the shared test data
  std::vector<Box> person;
  std::vector<Box> background;
};

const PersonPicture kPictures[] = {
    // 512x512: her face; the collar and chest; the suit's lower front; the helmet she holds. The
    // wall between her head and the rocket; the flag above her shoulder (its left edge, lower down,
    // keeps a faint grey).
    {"person/astronaut.png",
     {{185, 70, 265, 150}, {130, 190, 290, 330}, {60, 340, 250, 480}, {320, 380, 460, 480}},
     {{310, 10, 370, 160}, {10, 10, 90, 220}}},
    // 1200x1800, a child seen from behind at the foot of a waterfall: the jacket. The clouds and the
    // water above the horizon; the wet ground to the right of the child.
    {"exif-orientation/Portrait_1.jpg", {{470, 1200, 570, 1340}}, {{100, 100, 1100, 700}, {800, 1450, 1150, 1650}}},
    // The same scene stored turned (orientation 6): the boxes hold on the upright picture.
    {"exif-orientation/Portrait_6.jpg", {{470, 1200, 570, 1340}}, {{100, 100, 1100, 700}, {800, 1450, 1150, 1650}}},
};

// The share of the box's mask values on the person's side (above 0.5) or below it.
double share(const std::vector<uint8_t>& mask, uint32_t width, const Box& b, bool person) {
  size_t hits = 0;
  for (uint32_t y = b.y0; y < b.y1; ++y) {
    for (uint32_t x = b.x0; x < b.x1; ++x) hits += (mask[size_t{y} * width + x] > 127) == person;
  }
  return double(hits) / (double(b.x1 - b.x0) * double(b.y1 - b.y0));
}

// The picture with the mask as its alpha.
Image cut_out(const Image& picture, const std::vector<uint8_t>& mask) {
  Image rgba = to_rgba8(picture);
  for (size_t i = 0; i < mask.size(); ++i) rgba.data[i * 4 + 3] = mask[i];
  return rgba;
}

TEST(BackgroundRemoval, KeepsThePersonOfRealPortraits) {
  const char* root = std::getenv("LUMETO_TESTDATA");
  if (!root || !std::filesystem::exists(std::string(root) + "/person/astronaut.png")) {
    GTEST_SKIP() << "no test pictures";
  }
  ModelSlot slot;
  auto model = slot.get();
  ASSERT_TRUE(model) << model.error().message;
  const std::string out = std::string(LUMETO_TEST_OUTPUT) + "/person";
  std::filesystem::create_directories(out);
  LocalFs fs;
  for (const PersonPicture& p : kPictures) {
    SCOPED_TRACE(p.file);
    auto picture = open_image(fs, std::string(root) + "/" + p.file);
    ASSERT_TRUE(picture.ok()) << picture.error().message;
    const Image& image = picture->image;
    const auto result = remove_background(**model, image, make_cancel_flag());
    ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(result));
    const auto& mask = std::get<std::vector<uint8_t>>(result);
    ASSERT_EQ(mask.size(), size_t{image.width} * image.height);

    const std::string name = std::filesystem::path(p.file).stem().string();
    auto png = encode_png(cut_out(image, mask), PngLevel::fast);
    ASSERT_TRUE(png.ok()) << png.error().message;
    const std::string path = out + "/" + name + "-cutout.png";
    std::filesystem::remove(path);
    EXPECT_TRUE(fs.write_new(path, png->data(), png->size()).ok()) << path;

    for (const Box& b : p.person) {
      ASSERT_LE(b.x1, image.width);
      ASSERT_LE(b.y1, image.height);
      EXPECT_GT(share(mask, image.width, b, true), 0.9) << "person box at " << b.x0 << "," << b.y0;
    }
    for (const Box& b : p.background) {
      ASSERT_LE(b.x1, image.width);
      ASSERT_LE(b.y1, image.height);
      EXPECT_GT(share(mask, image.width, b, false), 0.9) << "background box at " << b.x0 << "," << b.y0;
    }
  }
}

}  // namespace
}  // namespace lumeto

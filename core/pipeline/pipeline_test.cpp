#include "core/pipeline/pipeline.h"

#include <gtest/gtest.h>

#include "core/testing/memory_fs.h"
#include "core/testing/pictures.h"

namespace lumeto {
namespace {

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
  EXPECT_EQ(plan_picture(6000, 4000, {o, e}).value().memory_bytes, 203874304u);
  e.refine.enabled = true;
  EXPECT_EQ(plan_picture(6000, 4000, {o, e}).value().memory_bytes, 203874304u + 144000000u);
  e = {};
  e.enhance.enabled = true;
  e.enhance.sharpen.enabled = true;
  e.enhance.sharpen.amount = 50;
  EXPECT_EQ(plan_picture(6000, 4000, {o, e}).value().memory_bytes, 203874304u + 20u * 960000u);
  e.enhance.deblur.enabled = true;
  EXPECT_EQ(plan_picture(6000, 4000, {o, e}).value().memory_bytes, 203874304u + 40u * 960000u);
  e = {};
  e.autocenter.enabled = true;
  e.autocenter.width = 1200;
  e.autocenter.height = 1200;
  const auto centred = plan_picture(6000, 4000, {o, e}).value();
  EXPECT_EQ(centred.out_width, 1200u);
  EXPECT_EQ(centred.memory_bytes, 8u * (24000000u + 1440000u) + 4u * 24000000u + 8u * 1440000u + 4194304u);
  // The crop comes first; a computed side over the limit is refused before anything is decoded.
  e = {};
  e.crop.enabled = true;
  e.crop.aspect = CropAspectRatio{1, 1};
  EXPECT_EQ(plan_picture(6000, 4000, {o, e}).value().out_width, 800u);
  ResizeOptions wide = box(20000, 0);
  wide.allowUpscale = true;
  EXPECT_EQ(plan_picture(100, 20000, {wide, EditOptions{}}).error().message, "Maximum output size is 20000 px per side");
}

TEST(ChosenOutputFormat, SourceKeepsItsFormatUnlessAMaskMadeItTransparent) {
  ResizeOptions o;
  RefineOptions refine;
  refine.enabled = true;
  o.format = FormatChoice::source;
  EXPECT_EQ(chosen_output_format(o, refine, OutputFormat::jpeg, true), OutputFormat::png);
  EXPECT_EQ(chosen_output_format(o, refine, OutputFormat::jpeg, false), OutputFormat::jpeg);  // refine-missing
  EXPECT_EQ(chosen_output_format(o, refine, OutputFormat::webp, true), OutputFormat::webp);
  refine.transparent = false;
  EXPECT_EQ(chosen_output_format(o, refine, OutputFormat::jpeg, true), OutputFormat::jpeg);
  o.format = FormatChoice::webp;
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
  auto from_memory = process_picture(fs, {"/in/p.png", std::move(*decoded)}, recipe, make_cancel_flag());
  ASSERT_TRUE(from_memory);
  EXPECT_EQ(from_file->encoded.bytes, from_memory->encoded.bytes);
  EXPECT_EQ(from_file->format, OutputFormat::png);
  EXPECT_EQ(from_file->width, 3u);
  EXPECT_EQ(from_file->height, 2u);

  const CancelFlag cancelled = make_cancel_flag();
  cancelled->store(1);
  EXPECT_EQ(process_picture(fs, {"/in/p.png", std::nullopt}, recipe, cancelled).error().kind, CoreErrorKind::cancelled);
}

}  // namespace
}  // namespace lumeto

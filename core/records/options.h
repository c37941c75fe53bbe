#pragma once
// The edit recipe: the seven sections that say what happens to every picture of an export, an
// estimate or a preview besides the output options. Every key has a default, so `EditOptions{}` is
// the whole default recipe (what an empty object, an empty array or an absent `edit` gives).
// A plain value; commands and jobs take their own copy.
#include "core/json/record.h"
#include "core/records/look_sections.h"
#include "core/records/recipe_sections.h"
#include "core/records/resize_options.h"
#include "core/records/watermark_options.h"

namespace lumeto {

struct EditOptions {
  CompressOptions compress;
  RenameOptions rename;
  CropOptions crop;
  WatermarkOptions watermark;
  EnhanceOptions enhance;
  RefineOptions refine;
  AutoCenterOptions autocenter;
  bool operator==(const EditOptions&) const = default;
};

inline EditOptions default_edit_options() { return EditOptions{}; }

}  // namespace lumeto

namespace lumeto::json {

template <>
struct Record<EditOptions> {
  static constexpr std::string_view name = "EditOptions";
  static constexpr auto fields = std::make_tuple(
      defaulted("compress", &EditOptions::compress), defaulted("rename", &EditOptions::rename),
      defaulted("crop", &EditOptions::crop), defaulted("watermark", &EditOptions::watermark),
      defaulted("enhance", &EditOptions::enhance), defaulted("refine", &EditOptions::refine),
      defaulted("autocenter", &EditOptions::autocenter));
};

// Read and written in options.cpp only: callers use the one instantiation there.
extern template struct Codec<EditOptions>;

}  // namespace lumeto::json

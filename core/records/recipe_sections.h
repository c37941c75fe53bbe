#pragma once
// Three sections of the edit recipe: the JPEG size target (CompressOptions), the rename pattern
// (RenameOptions) and the crop frame (CropOptions with CropRect and CropAspect). Every field has a
// default, written here as the member initialisers, so `T{}` is the section when absent.
// Plain values, copied freely; their JSON forms are declared below. The nullable targetBytes is
// declared `defaulted`: absent or null gives none, and a short array form leaves it out.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/json/record.h"

namespace lumeto {

struct CompressOptions {
  std::optional<uint64_t> targetBytes;  // absent or 0: no target

  bool operator==(const CompressOptions&) const = default;
};

struct RenameOptions {
  bool enabled = false;
  std::string prefix;
  bool keepName = true;
  bool numbering = true;
  uint32_t start = 1;
  uint8_t padding = 3;  // above 12 acts as 12
  std::string suffix;
  std::string separator = "_";

  bool operator==(const RenameOptions&) const = default;
};

// Fractions of the upright picture; values outside 0..1 are kept and clamped where used.
struct CropRect {
  double x = 0;
  double y = 0;
  double w = 1;
  double h = 1;

  bool operator==(const CropRect&) const = default;
};

struct CropAspectFree {
  bool operator==(const CropAspectFree&) const = default;
};
// A ratio with a zero side acts like free.
struct CropAspectRatio {
  uint32_t w = 0;
  uint32_t h = 0;

  bool operator==(const CropAspectRatio&) const = default;
};
using CropAspect = std::variant<CropAspectFree, CropAspectRatio>;  // tagged by "kind": free, ratio

struct CropOptions {
  bool enabled = false;
  CropAspect aspect;
  CropRect rect;

  bool operator==(const CropOptions&) const = default;
};

}  // namespace lumeto

namespace lumeto::json {

template <>
struct Record<CompressOptions> {
  static constexpr std::string_view name = "CompressOptions";
  static constexpr auto fields = std::make_tuple(defaulted("targetBytes", &CompressOptions::targetBytes));
};
template <>
struct Record<RenameOptions> {
  static constexpr std::string_view name = "RenameOptions";
  static constexpr auto fields = std::make_tuple(
      defaulted("enabled", &RenameOptions::enabled), defaulted("prefix", &RenameOptions::prefix),
      defaulted("keepName", &RenameOptions::keepName), defaulted("numbering", &RenameOptions::numbering),
      defaulted("start", &RenameOptions::start), defaulted("padding", &RenameOptions::padding),
      defaulted("suffix", &RenameOptions::suffix), defaulted("separator", &RenameOptions::separator));
};
template <>
struct Record<CropRect> {
  static constexpr std::string_view name = "CropRect";
  static constexpr auto fields = std::make_tuple(defaulted("x", &CropRect::x), defaulted("y", &CropRect::y),
                                                 defaulted("w", &CropRect::w), defaulted("h", &CropRect::h));
};
template <>
struct Record<CropAspectFree> {
  static constexpr std::string_view name = "Free";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<CropAspectRatio> {
  static constexpr std::string_view name = "Ratio";
  static constexpr auto fields = std::make_tuple(required("w", &CropAspectRatio::w),
                                                 required("h", &CropAspectRatio::h));
};
template <>
struct Tagged<CropAspect> {
  static constexpr std::string_view name = "CropAspect";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 2> names{"free", "ratio"};
};
template <>
struct Record<CropOptions> {
  static constexpr std::string_view name = "CropOptions";
  static constexpr auto fields = std::make_tuple(defaulted("enabled", &CropOptions::enabled),
                                                 defaulted("aspect", &CropOptions::aspect),
                                                 defaulted("rect", &CropOptions::rect));
};

// Read and written in recipe_sections.cpp only: callers use the one instantiation there.
extern template struct Codec<CompressOptions>;
extern template struct Codec<RenameOptions>;
extern template struct Codec<CropOptions>;

}  // namespace lumeto::json

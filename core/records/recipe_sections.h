#pragma once
// Three sections of the edit recipe: the JPEG size target (CompressOptions), the rename pattern
// (RenameOptions) and the crop frame (CropOptions with CropRect and CropAspect). Every field has a
// default, written here as the member initialisers, so `T{}` is the section when absent.
// Plain values, copied freely.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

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

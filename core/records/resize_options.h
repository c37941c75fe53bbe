#pragma once
// ResizeOptions: the output options of an export or preview: wanted size, fitting, padding, output
// format, JPEG quality, PNG effort and whether the size goes into the file name. Every field is
// required in its JSON form; the values below only make a default-constructed record well defined.
// A plain value, copied freely. Its JSON form is declared below (array form: exactly 11 values).
#include <array>
#include <cstdint>

#include "core/json/record.h"

namespace lumeto {

enum class FitMode : uint8_t { fit, fill, pad };
enum class FormatChoice : uint8_t { source, jpeg, png, webp };
enum class PngLevel : uint8_t { fast, balanced, smallest };

struct ResizeOptions {
  uint32_t width = 0;   // 0 = not given
  uint32_t height = 0;  // 0 = not given
  bool keepAspect = false;
  FitMode mode = FitMode::fit;
  bool allowUpscale = false;
  std::array<uint8_t, 3> padColor{0, 0, 0};
  bool padTransparent = false;
  FormatChoice format = FormatChoice::source;
  uint8_t quality = 0;  // the JPEG encoder reads 0 as 1 and anything above 100 as 100
  PngLevel pngLevel = PngLevel::fast;
  bool nameSuffix = false;

  bool operator==(const ResizeOptions&) const = default;
};

}  // namespace lumeto

namespace lumeto::json {

template <>
struct EnumNames<FitMode> {
  static constexpr std::string_view name = "FitMode";
  static constexpr std::array<std::string_view, 3> names{"fit", "fill", "pad"};
};
template <>
struct EnumNames<FormatChoice> {
  static constexpr std::string_view name = "FormatChoice";
  static constexpr std::array<std::string_view, 4> names{"source", "jpeg", "png", "webp"};
};
template <>
struct EnumNames<PngLevel> {
  static constexpr std::string_view name = "PngLevel";
  static constexpr std::array<std::string_view, 3> names{"fast", "balanced", "smallest"};
};

template <>
struct Record<ResizeOptions> {
  static constexpr std::string_view name = "ResizeOptions";
  static constexpr auto fields = std::make_tuple(
      required("width", &ResizeOptions::width), required("height", &ResizeOptions::height),
      required("keepAspect", &ResizeOptions::keepAspect), required("mode", &ResizeOptions::mode),
      required("allowUpscale", &ResizeOptions::allowUpscale), required("padColor", &ResizeOptions::padColor),
      required("padTransparent", &ResizeOptions::padTransparent), required("format", &ResizeOptions::format),
      required("quality", &ResizeOptions::quality), required("pngLevel", &ResizeOptions::pngLevel),
      required("nameSuffix", &ResizeOptions::nameSuffix));
};

// Read and written in resize_options.cpp only: callers use the one instantiation there.
extern template struct Codec<ResizeOptions>;

}  // namespace lumeto::json

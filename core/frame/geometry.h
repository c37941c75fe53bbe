#pragma once
// Crop and output size: the crop rectangle in pixels from the recipe's fractions and aspect
// (crop_rect), the output size and kind of resize from the output options (resize_target), the
// crop itself (crop_image) and the resize with centre-cutting or padding (apply_resize).
// crop_rect and resize_target work on sizes only, so they run on probed sizes before decoding.
// Pure functions; any thread may call them. resize_target fails with invalidOptions for bad sizes
// and corrupt for an empty source; apply_resize only when memory runs out, also on a resampling
// band (tooLarge, core_error_from_exception). apply_resize gives the picture's own layout for a
// plain or fill resize and 8-bit RGBA for a padded one.
#include <cstdint>

#include "core/base/error.h"
#include "core/image/image.h"
#include "core/records/recipe_sections.h"
#include "core/records/resize_options.h"

namespace lumeto {

inline constexpr uint32_t MAX_OUTPUT_SIDE = 20000;

struct PixelRect {
  uint32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

struct ResizeTarget {
  uint32_t width = 0, height = 0;                // final output size
  uint32_t scaled_width = 0, scaled_height = 0;  // size before centre-cutting or padding
  FitMode mode = FitMode::fit;
  bool operator==(const ResizeTarget&) const = default;
};

// Nearest integer, halves away from zero, after clamping to the uint32 range (NaN gives 0).
uint32_t round_saturated(double v);

PixelRect crop_rect(uint32_t width, uint32_t height, const CropOptions& crop);
Result<ResizeTarget> resize_target(uint32_t width, uint32_t height, const ResizeOptions& options);

// crop_rect's rectangles lie inside the picture; any other is first clamped into it.
Image crop_image(const Image& picture, const PixelRect& rect);

// The part of the scaled picture (scaled_width x scaled_height) that apply_resize keeps: the
// centre cut for fill, the whole otherwise.
PixelRect resized_window(const ResizeTarget& target);

// `threads` only speeds up the resampler (its band count, 0: the compute executor's); the result is
// the same for any count. With an EXIF `orientation` other than 1 the picture is as stored and the
// target is for its upright form: the result is that of turning it upright first, bit for bit,
// with only the resized picture turned (resample_region_oriented).
Result<Image> apply_resize(Image picture, const ResizeTarget& target, const ResizeOptions& options, OutputFormat format,
                           unsigned threads = 1, uint8_t orientation = 1);

}  // namespace lumeto

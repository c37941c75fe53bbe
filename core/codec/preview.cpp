/*
 * Turns a picture into the bytes and MIME type of a preview. encode_preview works out the fitted
 * size with preview_size and hands over to encode_preview_sized, which resamples only when the
 * size differs and picks the encoder from the pixels it is about to encode.
 */
#include "core/codec/preview.h"

#include <algorithm>

#include "core/codec/encode.h"
#include "core/codec/probe.h"
#include "core/frame/geometry.h"
#include "core/resample/resample.h"

namespace lumeto {

PreviewSize preview_size(uint32_t width, uint32_t height, uint32_t max_side) {
  // Returning early for a zero side also keeps the divisions below away from zero.
  if (std::max(width, height) <= max_side || width == 0 || height == 0) return {width, height};
  const double ratio = std::min(double(max_side) / width, double(max_side) / height);
  // The floor of 1 matters for long strips: 10000 x 10 within 200 has ratio 0.02, and its height
  // of 0.2 would round to 0.
  return {std::max(1u, round_saturated(width * ratio)), std::max(1u, round_saturated(height * ratio))};
}

Result<EncodedPreview> encode_preview(const Image& picture, uint32_t max_side, uint8_t quality, bool fast) {
  return encode_preview_sized(picture, preview_size(picture.width, picture.height, max_side), quality, fast);
}

Result<EncodedPreview> encode_preview_sized(const Image& picture, PreviewSize size, uint8_t quality, bool fast) {
  // Points at the caller's picture or at `resized`, so a picture that already fits is encoded
  // without a copy. `resized` is declared out here because it must outlive the branch that fills
  // it.
  const Image* shown = &picture;
  Image resized;
  if (size.width != picture.width || size.height != picture.height) {
    auto r = resample(picture, size.width, size.height, fast ? ResampleFilter::box : ResampleFilter::catmullRom);
    if (!r) return std::move(r).error();
    resized = std::move(*r);
    shown = &resized;
  }
  // Asked of the resized picture, whose alpha decides the format. A layout with alpha whose pixels
  // are all opaque goes on to JPEG.
  if (has_transparency(*shown)) {
    auto png = encode_png(*shown, PngLevel::fast);
    if (!png) return std::move(png).error();
    return EncodedPreview{std::move(*png), "image/png"};
  }
  auto jpeg = encode_jpeg(*shown, quality, Rgb{255, 255, 255});
  if (!jpeg) return std::move(jpeg).error();
  return EncodedPreview{std::move(*jpeg), "image/jpeg"};
}

}  // namespace lumeto

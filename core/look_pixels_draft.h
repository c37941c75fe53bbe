#pragma once
// Stand-ins for the pixel-layout conversions and the Lanczos resampler until they land; same
// shapes as the real ones so switching is a rename.
#include <cstdint>

#include "core/image.h"

namespace lumeto {

// Any layout to 8-bit RGB or RGBA: grey repeated, 16-bit rounded, float clamped; missing alpha opaque.
Image draft_convert_layout(Image src, PixelLayout to);
inline Image draft_to_rgb8(Image src) { return draft_convert_layout(std::move(src), PixelLayout::Rgb8); }
inline Image draft_to_rgba8(Image src) { return draft_convert_layout(std::move(src), PixelLayout::Rgba8); }

// Lanczos (three lobes), 8-bit RGBA only.
Image draft_resample_lanczos3(const Image& src, uint32_t width, uint32_t height);

}  // namespace lumeto

#pragma once
// Pixel-layout conversions between the ten layouts of core/image/image.h.
//
// Contract:
// - Every function takes its picture by value: when the picture already has the wanted layout it is
//   moved through untouched (no copy); otherwise one new buffer of the target size is allocated.
// - Sample depth: 8 -> 16 bits multiplies by 257; 16 -> 8 bits rounds (v + 128) / 257, so 65534
//   becomes 255; float samples are taken as 0..1, clamped, and rounded half up (NaN gives 0).
// - Channels: grey becomes RGB by repeating it; RGB becomes grey by the Rec. 709 luma
//   (0.2126 R + 0.7152 G + 0.0722 B, rounded); a missing alpha is fully opaque; a dropped alpha is
//   simply dropped (use flatten_onto to composite instead).
// - Pure functions: any thread may call them.
#include <array>
#include <cstdint>

#include "core/image/image.h"

namespace lumeto {

using Rgb = std::array<uint8_t, 3>;

Image convert_layout(Image src, PixelLayout to);

inline Image to_rgb8(Image src) { return convert_layout(std::move(src), PixelLayout::Rgb8); }
inline Image to_rgba8(Image src) { return convert_layout(std::move(src), PixelLayout::Rgba8); }
inline Image to_l8(Image src) { return convert_layout(std::move(src), PixelLayout::L8); }

// 8-bit RGB with every pixel composited over `bg`: each channel floor((c*a + b*(255 - a)) / 255)
// after the picture is brought to 8-bit RGBA. A layout without alpha is only converted.
Image flatten_onto(Image src, Rgb bg);

}  // namespace lumeto

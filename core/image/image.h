#pragma once
// Image: a decoded picture in its decoder's pixel layout. Samples are stored row by row with the
// channels interleaved and no row padding; 16-bit samples are native uint16_t, float samples native
// float. A picture is owned by the step holding it and moved from step to step; steps convert only
// where they need another layout (see core/image/pixels.h for the conversions).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumeto {

// The three picture formats, in their fixed order: the probed source format and the encoder's
// target. Written "jpeg", "png", "webp" in records; extensions "jpg", "png", "webp" in file names.
enum class OutputFormat : uint8_t { jpeg, png, webp };

// The ten layouts, in their fixed order.
enum class PixelLayout : uint8_t { L8, La8, Rgb8, Rgba8, L16, La16, Rgb16, Rgba16, Rgb32F, Rgba32F };

constexpr unsigned channel_count(PixelLayout l) {
  switch (l) {
    case PixelLayout::L8:
    case PixelLayout::L16: return 1;
    case PixelLayout::La8:
    case PixelLayout::La16: return 2;
    case PixelLayout::Rgb8:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgb32F: return 3;
    default: return 4;
  }
}
constexpr unsigned bytes_per_sample(PixelLayout l) {
  switch (l) {
    case PixelLayout::L8:
    case PixelLayout::La8:
    case PixelLayout::Rgb8:
    case PixelLayout::Rgba8: return 1;
    case PixelLayout::L16:
    case PixelLayout::La16:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgba16: return 2;
    default: return 4;
  }
}
constexpr bool has_alpha(PixelLayout l) { return channel_count(l) == 2 || channel_count(l) == 4; }
constexpr unsigned bytes_per_pixel(PixelLayout l) { return channel_count(l) * bytes_per_sample(l); }

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgb8;
  std::vector<uint8_t> data;  // width * height * bytes_per_pixel(layout) bytes

  Image() = default;
  Image(uint32_t w, uint32_t h, PixelLayout l)
      : width(w), height(h), layout(l), data(size_t(w) * h * bytes_per_pixel(l)) {}

  size_t pixel_count() const { return size_t(width) * height; }
  size_t row_bytes() const { return size_t(width) * bytes_per_pixel(layout); }
  uint8_t* row(uint32_t y) { return data.data() + y * row_bytes(); }
  const uint8_t* row(uint32_t y) const { return data.data() + y * row_bytes(); }
  bool operator==(const Image&) const = default;
};

}  // namespace lumeto

#pragma once
// The pixel arithmetic of watermarks: premultiplying a logo, trimming transparent borders,
// resampling, rotating and blurring premultiplied rasters, and compositing a mark onto a picture.
//
// Contract:
// - `RgbaRaster` is 8-bit RGBA, rows top to bottom, no padding. Marks and logos are premultiplied:
//   every colour channel is at most its alpha, and each operation returning a premultiplied raster
//   keeps it so.
// - Integer scaling by 255 is floor((x + 127) / 255); a float becomes a byte by adding 0.5,
//   clamping into 0..255 and truncating. The resampler here has float weights of its own (a triangle
//   filter): the picture resampler's integer weights would not give the same numbers.
// - Positive angles turn clockwise as seen on screen. Positions are the mark's top-left pixel and may
//   lie outside the picture; the compositors clip.
// - Every operation returning a raster allocates exactly that raster plus, for the resize, one f32
//   work buffer; the compositors change the picture in place. Pure functions: any thread may call
//   them at once.
#include <cstdint>
#include <span>
#include <vector>

namespace lumeto {

struct RgbaRaster {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> data;  // width * height * 4

  RgbaRaster() = default;
  RgbaRaster(uint32_t w, uint32_t h) : width(w), height(h), data(size_t(w) * h * 4) {}
  size_t byte_len() const { return data.size(); }
  uint8_t* px(uint32_t x, uint32_t y) { return data.data() + (size_t(y) * width + x) * 4; }
  const uint8_t* px(uint32_t x, uint32_t y) const { return data.data() + (size_t(y) * width + x) * 4; }
  bool operator==(const RgbaRaster&) const = default;
};

// A 1 x 1 fully transparent raster: what text rendering gives when there is nothing to draw.
inline RgbaRaster transparent_pixel() { return RgbaRaster(1, 1); }

// Straight RGBA bytes (a trailing group of fewer than 4 is dropped) to a premultiplied raster.
RgbaRaster premultiply_rgba(std::span<const uint8_t> straight, uint32_t width, uint32_t height);
// The same in the bytes' own buffer (width * height * 4 of them), which a large logo cannot spare.
RgbaRaster premultiply_rgba(std::vector<uint8_t>&& straight, uint32_t width, uint32_t height);

// The smallest box holding every pixel with alpha above 0, with `margin` transparent pixels on each
// side; a raster without such a pixel gives the 1 x 1 transparent raster.
RgbaRaster crop_to_content(const RgbaRaster& src, uint32_t margin);

struct FilterTaps {
  size_t first = 0;
  std::vector<float> weights;  // weight k applies to source index first + k
  bool operator==(const FilterTaps&) const = default;
};
// Triangle-filter taps of each target index for n source samples onto m targets.
std::vector<FilterTaps> resample_weights(size_t n, size_t m);

RgbaRaster resize_premultiplied(const RgbaRaster& src, uint32_t width, uint32_t height);
RgbaRaster rotate_premultiplied(const RgbaRaster& src, float degrees);

// The size rotate_premultiplied gives, without rotating (for memory bounds before allocating).
struct RasterSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const RasterSize&) const = default;
};
RasterSize rotated_size(uint32_t width, uint32_t height, float degrees);

// One running-sum box blur along one axis of `lines` lines of `n` elements each; elements beyond a
// line's ends count as 0 while the divisor stays 2r + 1.
void box_blur_pass(const float* src, float* dst, size_t n, size_t element_step, size_t lines, size_t line_step,
                   size_t r);

// Source-over of a premultiplied mark with its top-left pixel at (x, y).
void composite_onto_rgb(uint8_t* rgb, uint32_t width, uint32_t height, const RgbaRaster& mark, int32_t x, int32_t y);
// The same onto straight-alpha RGBA.
void composite_onto_rgba(uint8_t* rgba, uint32_t width, uint32_t height, const RgbaRaster& mark, int32_t x, int32_t y);

// Every byte times o (0 <= o < 1), turned to a byte: the mark's opacity.
void fade_raster(RgbaRaster& r, float o);

}  // namespace lumeto

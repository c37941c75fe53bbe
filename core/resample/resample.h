#pragma once
// Separable resampling of a whole picture to a new size, in the picture's own layout.
//
// Contract:
// - Input: any of the ten layouts; output: the same layout, `width` x `height` (both at least 1;
//   a source of zero size, or one whose buffer disagrees with its size, gives an all-zero picture
//   of the wanted size).
// - Kernels: Lanczos with three lobes, Catmull-Rom, triangle and box. Downscaling widens the
//   kernel by the scale factor, so every source pixel contributes. A box downscale is the fast
//   area average: source pixel k counts once, in output floor(k * out / in), with equal weights.
// - Precision: 8-bit layouts are computed in integers (14-bit weights whose sum is exact, a 6-bit
//   fraction between the passes; AVX2 code where the processor has it, with the same result),
//   16-bit and float layouts in float. A constant picture stays
//   exactly constant in the 8-bit and 16-bit layouts; a pass whose size does not change is an
//   exact copy.
// - Threads: `threads` splits the rows into that many bands (at most 64; 0: one per compute
//   executor thread), run on the compute executor (core/parallel/executor.h) and the caller; the
//   result is bit for bit the same for every thread count. Any thread may call it; nothing is shared.
// - Allocation: the output, one intermediate of out-height x in-width samples and the kernel
//   tables (for resample_region: only the rectangle's rows and columns; for a quarter turn also a
//   tile of sixteen rows per band). Alpha is resampled like any other channel, not premultiplied.
// - Errors: memory running out, on the caller or on any band, is "Not enough memory to process
//   this picture" (tooLarge); any other exception of a band "Internal error while processing"
//   (internal). Nothing else fails.
#include <cstdint>
#include <memory>

#include "core/base/error.h"
#include "core/image/exif.h"
#include "core/image/image.h"

namespace lumeto {

enum class ResampleFilter : uint8_t { lanczos3, catmullRom, triangle, box };

Result<Image> resample(const Image& src, uint32_t width, uint32_t height, ResampleFilter filter, unsigned threads = 1);

// Only the rectangle (x, y, w, h) of the picture resampled to width x height: bit for bit that part
// of resample's result, with the work and memory of the rectangle alone. The rectangle is clamped
// into the result and is at least 1 x 1.
Result<Image> resample_region(const Image& src, uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint32_t w,
                              uint32_t h, ResampleFilter filter, unsigned threads = 1);

// resample_region of apply_orientation(stored, orientation) (core/image/exif.h), bit for bit, with
// the work done on the picture as stored and only the small result turned. For 8-bit layouts each
// pass runs along the stored axis that the upright pass runs along, with the upright pass's
// weights (mirrored where the axis runs backwards) and in the upright pass order, so the rounding
// between the passes falls where it falls on the upright picture. Other layouts are turned first.
Result<Image> resample_region_oriented(const Image& stored, uint8_t orientation, uint32_t width, uint32_t height,
                                       uint32_t x, uint32_t y, uint32_t w, uint32_t h, ResampleFilter filter,
                                       unsigned threads = 1);

// Resizes a picture whose stored rows arrive in order, a band at a time (a decoder's scanlines):
// bit for bit resample_region_oriented of the picture cut to the stored rectangle `cut`, while
// holding only the rows that the next outputs still need, never the whole frame. 8-bit layouts
// only; one thread feeds it. Rows outside the cut are taken and dropped, so a decoder can give
// every row it decodes. Memory: the result, a window of some tens of rows and the kernel tables.
class StreamingResample {
 public:
  static constexpr uint32_t MAX_BAND = 16;  // the most rows given at once

  // `stored_*`: the picture as stored; `cut`: the rectangle of it to resize (stored_rect of the
  // upright crop); width x height: the upright resized size, of which (x, y, w, h) is made.
  // Fails (tooLarge) only when memory runs out.
  static Result<StreamingResample> start(uint32_t stored_width, uint32_t stored_height, PixelLayout layout,
                                         uint8_t orientation, StoredRect cut, uint32_t width, uint32_t height,
                                         uint32_t x, uint32_t y, uint32_t w, uint32_t h, ResampleFilter filter);
  StreamingResample(StreamingResample&&) noexcept;
  StreamingResample& operator=(StreamingResample&&) noexcept;
  ~StreamingResample();

  // Room for the next n (1 to MAX_BAND) stored rows, packed, of the whole stored width; add(n)
  // says they are filled. Neither allocates.
  uint8_t* room(uint32_t n);
  void add(uint32_t n);
  // After the rows: the upright result. Rows never given count as black.
  Image finish();

 private:
  struct State;
  explicit StreamingResample(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// The continuous kernel and its support radius (for tests and callers that need the weights).
double resample_kernel(ResampleFilter filter, double x);
double resample_support(ResampleFilter filter);

}  // namespace lumeto

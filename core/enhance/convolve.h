#pragma once
// Gaussian kernels and separable convolution of float32 planes, shared by sharpening and
// deblurring. Pure functions of their inputs, callable from any thread; `threads` is the band count
// of core/parallel/row_bands.h (0: one per compute executor thread). Edges repeat the border sample.
// Every output sums its taps from the first upward, starting at 0, so the result does not depend on
// vector width, thread count or whether the rows are streamed. A failed allocation, on any band, is
// the CoreError of core_error_from_exception (tooLarge).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/parallel/row_bands.h"

namespace lumeto {

// 2R + 1 normalised taps with R = max(1, ceil(3 sigma)).
std::vector<float> gaussian_kernel(float sigma);

// out[x] = sum over k of kernel[k] * src[k][x] for x < w, summed from k = 0 upward starting at 0.
void weighted_rows(const float* const* src, const float* kernel, size_t n, float* out, size_t w);

// Blurs a width x height plane and hands each finished row to emit(y, row) while it is still in
// cache; emit may be called from several threads at once, for different rows. Per band it keeps a
// ring of kernel-size horizontally blurred rows, so the plane is read once and no intermediate
// plane is allocated. A failure leaves some rows unemitted.
template <class Emit>
Status<> convolve_rows(const float* plane, uint32_t width, uint32_t height, const std::vector<float>& kernel,
                       unsigned threads, const Emit& emit) {
  const size_t w = width, h = height, n = kernel.size(), half = n / 2;
  if (w == 0 || h == 0 || n == 0) return Ok{};
  return for_row_bands(h, threads, [&](size_t y0, size_t y1) {
    std::vector<float> padded(w + 2 * half), ring(n * w), row(w);
    std::vector<const float*> hsrc(n), vsrc(n);
    for (size_t k = 0; k < n; ++k) hsrc[k] = padded.data() + k;
    size_t next = y0 >= half ? y0 - half : 0;
    for (size_t y = y0; y < y1; ++y) {
      // The window's rows are distinct, so row r can live in slot r mod n.
      for (const size_t last = std::min(h - 1, y + half); next <= last; ++next) {
        const float* src = plane + next * w;
        std::fill_n(padded.begin(), half, src[0]);
        std::copy(src, src + w, padded.begin() + std::ptrdiff_t(half));
        std::fill_n(padded.begin() + std::ptrdiff_t(half + w), half, src[w - 1]);
        weighted_rows(hsrc.data(), kernel.data(), n, ring.data() + (next % n) * w, w);
      }
      for (size_t k = 0; k < n; ++k) {
        const size_t sy = size_t(
            std::clamp<std::ptrdiff_t>(std::ptrdiff_t(y + k) - std::ptrdiff_t(half), 0, std::ptrdiff_t(h) - 1));
        vsrc[k] = ring.data() + (sy % n) * w;
      }
      weighted_rows(vsrc.data(), kernel.data(), n, row.data(), w);
      emit(y, static_cast<const float*>(row.data()));
    }
  });
}

// The blurred plane; 0 x anything gives an empty plane.
Result<std::vector<float>> separable_convolve(const std::vector<float>& plane, uint32_t width, uint32_t height,
                                              const std::vector<float>& kernel, unsigned threads = 1);

}  // namespace lumeto

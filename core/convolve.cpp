#include "core/convolve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace lumeto {

std::vector<float> gaussian_kernel(float sigma) {
  const int r = std::max(1, int(std::ceil(3.0f * sigma)));
  std::vector<float> k(size_t(2 * r + 1));
  float sum = 0.0f;
  for (int i = 0; i <= 2 * r; ++i) {
    const float d = float(i - r);
    k[size_t(i)] = std::exp(-(d * d) / (2.0f * sigma * sigma));
    sum += k[size_t(i)];
  }
  for (float& v : k) v /= sum;
  return k;
}

std::vector<float> separable_convolve(const std::vector<float>& plane, uint32_t width, uint32_t height,
                                      const std::vector<float>& kernel) {
  if (width == 0 || height == 0) return {};
  const size_t w = width, h = height, n = kernel.size(), half = n / 2;
  std::vector<float> mid(w * h), out(w * h);
  // Horizontal: a padded copy of the row lets the tap loop run over contiguous memory, one tap at a
  // time for all pixels, which keeps each pixel's summation order fixed.
  std::vector<float> padded(w + 2 * half);
  for (size_t y = 0; y < h; ++y) {
    const float* src = plane.data() + y * w;
    for (size_t i = 0; i < half; ++i) padded[i] = src[0];
    std::copy(src, src + w, padded.begin() + std::ptrdiff_t(half));
    for (size_t i = 0; i < half; ++i) padded[half + w + i] = src[w - 1];
    float* dst = mid.data() + y * w;
    std::fill(dst, dst + w, 0.0f);
    for (size_t k = 0; k < n; ++k) {
      const float kv = kernel[k];
      const float* p = padded.data() + k;
      for (size_t x = 0; x < w; ++x) dst[x] += kv * p[x];
    }
  }
  for (size_t y = 0; y < h; ++y) {
    float* dst = out.data() + y * w;
    std::fill(dst, dst + w, 0.0f);
    for (size_t k = 0; k < n; ++k) {
      const std::ptrdiff_t sy = std::clamp<std::ptrdiff_t>(std::ptrdiff_t(y + k) - std::ptrdiff_t(half), 0, std::ptrdiff_t(h) - 1);
      const float kv = kernel[k];
      const float* p = mid.data() + size_t(sy) * w;
      for (size_t x = 0; x < w; ++x) dst[x] += kv * p[x];
    }
  }
  return out;
}

}  // namespace lumeto

#include "core/convolve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace lumeto {
namespace {

// Four lanes of independent pixels. Each lane does exactly the scalar multiply and add in the same
// tap order (no fused operations: the build forbids contraction), so results match the plain loop.
typedef float v4f __attribute__((vector_size(16)));

inline v4f load4(const float* p) {
  v4f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, v4f v) { std::memcpy(p, &v, sizeof v); }

// out[x] = sum over k of kernel[k] * src[k][x], summed from k = 0 upward starting at 0.
void weighted_rows(const float* const* src, const float* kernel, size_t n, float* out, size_t w) {
  size_t x = 0;
  for (; x + 8 <= w; x += 8) {
    v4f a = {0, 0, 0, 0}, b = {0, 0, 0, 0};
    for (size_t k = 0; k < n; ++k) {
      const float c = kernel[k];
      const v4f kv = {c, c, c, c};
      a += kv * load4(src[k] + x);
      b += kv * load4(src[k] + x + 4);
    }
    store4(out + x, a);
    store4(out + x + 4, b);
  }
  for (; x < w; ++x) {
    float s = 0.0f;
    for (size_t k = 0; k < n; ++k) s += kernel[k] * src[k][x];
    out[x] = s;
  }
}

}  // namespace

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

void separable_convolve_into(const std::vector<float>& plane, uint32_t width, uint32_t height,
                             const std::vector<float>& kernel, std::vector<float>& out, ConvolveScratch& scratch) {
  const size_t w = width, h = height, n = kernel.size(), half = n / 2;
  out.resize(w * h);
  if (w == 0 || h == 0 || n == 0) return;
  std::vector<float>& mid = scratch.mid;
  std::vector<float>& padded = scratch.row;
  std::vector<const float*>& src = scratch.sources;
  mid.resize(w * h);
  padded.resize(w + 2 * half);
  src.resize(n);
  // Horizontal: a copy of the row with its border samples repeated keeps the taps branch-free.
  for (size_t k = 0; k < n; ++k) src[k] = padded.data() + k;
  for (size_t y = 0; y < h; ++y) {
    const float* row = plane.data() + y * w;
    std::fill_n(padded.begin(), half, row[0]);
    std::copy(row, row + w, padded.begin() + std::ptrdiff_t(half));
    std::fill_n(padded.begin() + std::ptrdiff_t(half + w), half, row[w - 1]);
    weighted_rows(src.data(), kernel.data(), n, mid.data() + y * w, w);
  }
  for (size_t y = 0; y < h; ++y) {
    for (size_t k = 0; k < n; ++k) {
      const std::ptrdiff_t sy = std::clamp<std::ptrdiff_t>(std::ptrdiff_t(y + k) - std::ptrdiff_t(half), 0,
                                                           std::ptrdiff_t(h) - 1);
      src[k] = mid.data() + size_t(sy) * w;
    }
    weighted_rows(src.data(), kernel.data(), n, out.data() + y * w, w);
  }
}

std::vector<float> separable_convolve(const std::vector<float>& plane, uint32_t width, uint32_t height,
                                      const std::vector<float>& kernel) {
  if (width == 0 || height == 0) return {};
  std::vector<float> out;
  ConvolveScratch scratch;
  separable_convolve_into(plane, width, height, kernel, out, scratch);
  return out;
}

}  // namespace lumeto

#include "core/enhance/convolve.h"

#include <cmath>
#include <cstring>

#include "core/base/saturate.h"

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

}  // namespace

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

std::vector<float> gaussian_kernel(float sigma) {
  // Callers clamp sigma; the conversion still must not overflow on a stray value.
  const int r = std::clamp(saturate_cast<int>(std::ceil(3.0f * sigma)), 1, 1 << 16);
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

Result<std::vector<float>> separable_convolve(const std::vector<float>& plane, uint32_t width, uint32_t height,
                                              const std::vector<float>& kernel, unsigned threads) {
  return catch_as_error([&]() -> Result<std::vector<float>> {
    if (width == 0 || height == 0) return std::vector<float>{};
    std::vector<float> out(size_t(width) * height);
    const Status<> done = convolve_rows(plane.data(), width, height, kernel, threads, [&](size_t y, const float* row) {
      std::copy(row, row + width, out.data() + y * width);
    });
    if (!done) return done.error();
    return out;
  });
}

}  // namespace lumeto

/*
 * Resizes an 8-bit RGBA picture in two passes: rows are stretched or shrunk into a float buffer,
 * then that buffer is resized down its columns into the output. taps works out the weights once
 * per output column and once per output row, so the inner loops only multiply and add.
 */
#include "core/look_pixels_draft.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/saturate.h"

namespace lumeto {

namespace {
double lanczos3(double x) {
  x = std::fabs(x);
  // The formula would divide zero by zero here; its limit at the centre is 1.
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = M_PI * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

struct Taps {
  std::vector<uint32_t> first;
  std::vector<std::vector<float>> w;
};

Taps taps(uint32_t in, uint32_t out) {
  Taps t;
  // Shrinking widens the kernel so that no source pixel is skipped: 300 to 100 gives scale 3,
  // support 9 and about 20 taps. Enlarging keeps support 3.
  const double scale = double(in) / out, widen = std::max(1.0, scale), support = 3.0 * widen;
  for (uint32_t o = 0; o < out; ++o) {
    const double c = (o + 0.5) * scale;
    const int64_t lo = std::max<int64_t>(0, int64_t(std::floor(c - support)));
    const int64_t hi = std::min<int64_t>(in - 1, int64_t(std::ceil(c + support)));
    std::vector<float> w;
    double sum = 0;
    for (int64_t i = lo; i <= hi; ++i) sum += lanczos3((double(i) + 0.5 - c) / widen);
    // Dividing by the sum makes the weights add up to 1, so flat areas keep their level even where
    // the border cuts the window.
    for (int64_t i = lo; i <= hi; ++i) w.push_back(float(lanczos3((double(i) + 0.5 - c) / widen) / (sum != 0 ? sum : 1)));
    t.first.push_back(uint32_t(lo));
    t.w.push_back(std::move(w));
  }
  return t;
}
}  // namespace

Image draft_resample_lanczos3(const Image& src, uint32_t width, uint32_t height) {
  Image out(width, height, PixelLayout::Rgba8);
  // An empty side would make taps divide by zero or wrap in - 1.
  if (src.width == 0 || src.height == 0 || width == 0 || height == 0) return out;
  const Taps tx = taps(src.width, width), ty = taps(src.height, height);
  // Floats hold the kernel's overshoot below 0 and above 255 until the second pass is done.
  std::vector<float> mid(size_t(width) * src.height * 4);
  for (uint32_t y = 0; y < src.height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (unsigned c = 0; c < 4; ++c) {
        float s = 0;
        for (size_t k = 0; k < tx.w[x].size(); ++k) s += tx.w[x][k] * src.data[(size_t(y) * src.width + tx.first[x] + k) * 4 + c];
        mid[(size_t(y) * width + x) * 4 + c] = s;
      }
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (unsigned c = 0; c < 4; ++c) {
        float s = 0;
        for (size_t k = 0; k < ty.w[y].size(); ++k) s += ty.w[y][k] * mid[((ty.first[y] + k) * width + x) * 4 + c];
        out.data[(size_t(y) * width + x) * 4 + c] = byte_from_float(s);
      }
  return out;
}

}  // namespace lumeto

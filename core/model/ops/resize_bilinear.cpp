#include <cmath>

#include "core/model/ops/ops.h"

namespace lumeto::ops {

namespace {

struct Tap {
  size_t lo, hi;
  float f;
};

std::vector<Tap> axis_taps(uint32_t in, uint32_t out, bool align_corners, bool half_pixel) {
  const uint32_t a = align_corners && out > 1 ? 1 : 0;
  const float scale = static_cast<float>(in - a) / static_cast<float>(out - a);
  std::vector<Tap> taps(out);
  const auto clamp = [&](int64_t v) { return static_cast<size_t>(v < 0 ? 0 : v > int64_t(in) - 1 ? int64_t(in) - 1 : v); };
  for (uint32_t i = 0; i < out; ++i) {
    const float src = half_pixel ? (static_cast<float>(i) + 0.5f) * scale - 0.5f : static_cast<float>(i) * scale;
    const float fl = std::floor(src);
    const auto i0 = static_cast<int64_t>(fl);
    taps[i] = {clamp(i0), clamp(i0 + 1), src - fl};
  }
  return taps;
}

}  // namespace

Result<Values> resize_bilinear(const GraphOp& op, const Operand& data, std::span<const int32_t> size) {
  if (size.size() < 2 || size[0] <= 0 || size[1] <= 0) return op_error("bad resize size");
  const uint32_t h = data.shape[1], w = data.shape[2], c = data.shape[3];
  const auto nh = static_cast<uint32_t>(size[0]), nw = static_cast<uint32_t>(size[1]);
  if (h == 0 || w == 0) return op_error("bad resize size");
  const auto ty = axis_taps(h, nh, op.align_corners, op.half_pixel_centers);
  const auto tx = axis_taps(w, nw, op.align_corners, op.half_pixel_centers);
  Values out(size_t{nh} * nw * c);
  const auto at = [&](size_t y, size_t x) { return &data.values[(y * w + x) * c]; };
  for (size_t y = 0; y < nh; ++y)
    for (size_t x = 0; x < nw; ++x) {
      const float *tl = at(ty[y].lo, tx[x].lo), *tr = at(ty[y].lo, tx[x].hi);
      const float *bl = at(ty[y].hi, tx[x].lo), *br = at(ty[y].hi, tx[x].hi);
      const float fx = tx[x].f, fy = ty[y].f;
      float* o = &out[(y * nw + x) * c];
      for (size_t ch = 0; ch < c; ++ch) {
        const float upper = (tr[ch] - tl[ch]) * fx + tl[ch];
        const float lower = (br[ch] - bl[ch]) * fx + bl[ch];
        o[ch] = (lower - upper) * fy + upper;
      }
    }
  return out;
}

}  // namespace lumeto::ops

#include <cmath>

#include "core/model/ops/ops.h"
#include "core/model/ops/simd.h"

namespace lumeto::ops {

namespace {

// One output row or column: the two source positions it blends (clamped) and the fraction, taken
// from the unclamped source coordinate. Worked out as the rows and columns come: that costs less than
// one channel's blend, and keeps the step free of tables as large as the model asks.
struct Tap {
  size_t lo, hi;
  float f;
};

struct Coords {
  uint32_t in;
  float scale;
  bool half_pixel;

  LUMETO_ALWAYS_INLINE Tap at(size_t i) const {
    const float src = half_pixel ? (static_cast<float>(i) + 0.5f) * scale - 0.5f : static_cast<float>(i) * scale;
    const float fl = std::floor(src);
    const auto i0 = static_cast<int64_t>(fl);
    const auto clamp = [&](int64_t v) {
      return static_cast<size_t>(v < 0 ? 0 : v > int64_t(in) - 1 ? int64_t(in) - 1 : v);
    };
    return {clamp(i0), clamp(i0 + 1), src - fl};
  }
};

Coords make_axis(uint32_t in, uint32_t out, bool align_corners, bool half_pixel) {
  const uint32_t a = align_corners && out > 1 ? 1 : 0;
  return {in, static_cast<float>(in - a) / static_cast<float>(out - a), half_pixel};
}

struct Geometry {
  size_t w, c, nh, nw;
  Coords y, x;
};

// upper and lower blend along x, the result blends them along y, in exactly this form.
LUMETO_ALWAYS_INLINE void resize_body(const Geometry& g, const float* in, float* out) {
  const size_t c8 = g.c / 8 * 8;
  const auto at = [&](size_t y, size_t x) { return in + (y * g.w + x) * g.c; };
  for (size_t y = 0; y < g.nh; ++y) {
    const Tap ty = g.y.at(y);
    const F8 fy = splat8(ty.f);
    for (size_t x = 0; x < g.nw; ++x) {
      const Tap tx = g.x.at(x);
      const float *tl = at(ty.lo, tx.lo), *tr = at(ty.lo, tx.hi);
      const float *bl = at(ty.hi, tx.lo), *br = at(ty.hi, tx.hi);
      float* o = out + (y * g.nw + x) * g.c;
      const F8 fx = splat8(tx.f);
      for (size_t ch = 0; ch < c8; ch += 8) {
        const F8 upper = (load8(tr + ch) - load8(tl + ch)) * fx + load8(tl + ch);
        const F8 lower = (load8(br + ch) - load8(bl + ch)) * fx + load8(bl + ch);
        store8(o + ch, (lower - upper) * fy + upper);
      }
      for (size_t ch = c8; ch < g.c; ++ch) {
        const float upper = (tr[ch] - tl[ch]) * tx.f + tl[ch];
        const float lower = (br[ch] - bl[ch]) * tx.f + bl[ch];
        o[ch] = (lower - upper) * ty.f + upper;
      }
    }
  }
}
LUMETO_MODEL_KERNEL(resize, (const Geometry& g, const float* in, float* out), (g, in, out))

class ResizeBilinear final : public Step {
 public:
  ResizeBilinear(const Geometry& g, const StepSize& size) : Step(size), g_(g), kernel_(pick_resize()) {}
  void run(const float* const* in, float* out) const override { kernel_(g_, in[0], out); }

 private:
  Geometry g_;
  resize_fn kernel_;
};

}  // namespace

Result<StepPtr> prepare_resize_bilinear(const GraphOp& op, const Operand& data, std::span<const int32_t> size) {
  if (size.size() < 2 || size[0] <= 0 || size[1] <= 0) return op_error("bad resize size");
  const uint32_t h = data.shape[1], w = data.shape[2], c = data.shape[3];
  const auto nh = static_cast<uint32_t>(size[0]), nw = static_cast<uint32_t>(size[1]);
  if (h == 0 || w == 0) return op_error("bad resize size");
  // Three blends for each value.
  const auto step = step_size({nh, nw, c}, {nh, nw, c, 3});
  if (!step) return step.error();
  const Geometry g{w,
                   c,
                   nh,
                   nw,
                   make_axis(h, nh, op.align_corners, op.half_pixel_centers),
                   make_axis(w, nw, op.align_corners, op.half_pixel_centers)};
  return StepPtr(std::make_unique<ResizeBilinear>(g, *step));
}

}  // namespace lumeto::ops

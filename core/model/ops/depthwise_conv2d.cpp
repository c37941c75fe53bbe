#include <algorithm>

#include "core/model/ops/ops.h"
#include "core/model/ops/simd.h"

namespace lumeto::ops {

namespace {

struct Geometry {
  size_t h, w, c, kh, kw;
  size_t oh, ow;
  size_t stride_h, stride_w;
  int64_t pad_top, pad_left;
};

// The taps [from, to) of one axis that fall inside the input for output position `o`.
struct Taps {
  size_t from, to;
  int64_t origin;  // input position of tap 0
};
LUMETO_ALWAYS_INLINE Taps taps(size_t o, size_t stride, int64_t pad, size_t k, size_t in) {
  const int64_t origin = int64_t(o * stride) - pad;
  const int64_t from = origin < 0 ? -origin : 0;
  const int64_t to = std::min<int64_t>(int64_t(k), int64_t(in) - origin);
  return {size_t(from), size_t(std::max(from, to)), origin};
}

// Per output position: each channel starts as its bias and gets input × kernel added for every tap
// inside the input, row by row; eight channels at a time, and P neighbouring positions of a row
// together where all their taps fall inside it.
template <size_t P>
LUMETO_ALWAYS_INLINE void depthwise_tile(const Geometry& g, const float* in, const float* kernel, const float* bias,
                                         float* out, size_t oy, size_t ox) {
  const Taps ty = taps(oy, g.stride_h, g.pad_top, g.kh, g.h);
  const Taps tx = taps(ox, g.stride_w, g.pad_left, g.kw, g.w);
  float* res = out + (oy * g.ow + ox) * g.c;
  const size_t step = g.stride_w * g.c;  // from one position's input to the next one's
  const auto at = [&](size_t ky, size_t kx) {
    return in + (size_t(ty.origin + int64_t(ky)) * g.w + size_t(tx.origin + int64_t(kx))) * g.c;
  };
  const size_t c8 = g.c / 8 * 8;
  for (size_t cb = 0; cb < c8; cb += 8) {
    F8 acc[P];
    LUMETO_UNROLL for (size_t p = 0; p < P; ++p) acc[p] = load8(bias + cb);
    for (size_t ky = ty.from; ky < ty.to; ++ky)
      for (size_t kx = tx.from; kx < tx.to; ++kx) {
        const F8 k = load8(kernel + (ky * g.kw + kx) * g.c + cb);
        const float* x = at(ky, kx) + cb;
        LUMETO_UNROLL for (size_t p = 0; p < P; ++p) acc[p] += load8(x + p * step) * k;
      }
    LUMETO_UNROLL for (size_t p = 0; p < P; ++p) store8(res + p * g.c + cb, acc[p]);
  }
  for (size_t p = 0; p < P; ++p)
    for (size_t ch = c8; ch < g.c; ++ch) {
      float acc = bias[ch];
      for (size_t ky = ty.from; ky < ty.to; ++ky)
        for (size_t kx = tx.from; kx < tx.to; ++kx)
          acc += at(ky, kx)[p * step + ch] * kernel[(ky * g.kw + kx) * g.c + ch];
      res[p * g.c + ch] = acc;
    }
}

LUMETO_ALWAYS_INLINE void depthwise_body(const Geometry& g, const float* in, const float* kernel, const float* bias,
                                         float* out) {
  constexpr size_t P = 4;
  const auto inside = [&](size_t ox) {
    const Taps t = taps(ox, g.stride_w, g.pad_left, g.kw, g.w);
    return t.from == 0 && t.to == g.kw;
  };
  for_each_tile<P>(g.oh, g.ow, inside, [&](auto p, size_t oy, size_t ox) LUMETO_ALWAYS_INLINE_LAMBDA {
    depthwise_tile<decltype(p)::value>(g, in, kernel, bias, out, oy, ox);
  });
}
LUMETO_MODEL_KERNEL(depthwise, (const Geometry& g, const float* in, const float* kernel, const float* bias, float* out),
                    (g, in, kernel, bias, out))

// The kernel [1, kh, kw, C] is already laid out channel by channel, so it is read where it is.
class DepthwiseConv2D final : public Step {
 public:
  DepthwiseConv2D(const Geometry& g, const StepSize& size) : Step(size), g_(g), kernel_(pick_depthwise()) {}

  void run(const float* const* in, float* out) const override { kernel_(g_, in[0], in[1], in[2], out); }

 private:
  Geometry g_;
  depthwise_fn kernel_;
};

}  // namespace

Result<StepPtr> prepare_depthwise_conv2d(const GraphOp& op, const Operand& data, const Operand& kernel,
                                         const Operand& bias) {
  const uint32_t h = data.shape[1], w = data.shape[2], c = data.shape[3];
  const uint32_t kh = kernel.shape[1], kw = kernel.shape[2], k = kernel.shape[3];
  if (shape_count(bias.shape) != k || op.depth_multiplier != 1 || c != k) return op_error("depthwise shape mismatch");
  auto ay = spatial_axis(op.padding, h, kh, op.stride_h, 1);
  if (!ay) return ay.error();
  auto ax = spatial_axis(op.padding, w, kw, op.stride_w, 1);
  if (!ax) return ax.error();
  const auto size = step_size({ay->out, ax->out, c}, {ay->out, ax->out, c, kh, kw});
  if (!size) return size.error();
  const Geometry g{h, w, c, kh, kw, ay->out, ax->out, op.stride_h, op.stride_w, ay->pad, ax->pad};
  return StepPtr(std::make_unique<DepthwiseConv2D>(g, *size));
}

}  // namespace lumeto::ops

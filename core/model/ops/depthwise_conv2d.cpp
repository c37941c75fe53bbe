#include "core/model/ops/ops.h"

namespace lumeto::ops {

Result<Values> depthwise_conv2d(const GraphOp& op, const Operand& data, const Operand& kernel,
                                const Operand& bias) {
  const uint32_t h = data.shape[1], w = data.shape[2], c = data.shape[3];
  const uint32_t kh = kernel.shape[1], kw = kernel.shape[2], k = kernel.shape[3];
  if (bias.values.size() != k || op.depth_multiplier != 1 || c != k) return op_error("depthwise shape mismatch");
  auto ay = spatial_axis(op.padding, h, kh, op.stride_h, 1);
  if (!ay) return ay.error();
  auto ax = spatial_axis(op.padding, w, kw, op.stride_w, 1);
  if (!ax) return ax.error();
  const size_t oh = ay->out, ow = ax->out;
  Values out(oh * ow * c);
  for (size_t oy = 0; oy < oh; ++oy)
    for (size_t ox = 0; ox < ow; ++ox) {
      float* res = &out[(oy * ow + ox) * c];
      for (size_t ch = 0; ch < c; ++ch) res[ch] = bias.values[ch];
      for (size_t ky = 0; ky < kh; ++ky) {
        const int64_t iy = int64_t(oy) * op.stride_h - ay->pad + int64_t(ky);
        if (iy < 0 || iy >= h) continue;
        for (size_t kx = 0; kx < kw; ++kx) {
          const int64_t ix = int64_t(ox) * op.stride_w - ax->pad + int64_t(kx);
          if (ix < 0 || ix >= w) continue;
          const float* in = &data.values[(size_t(iy) * w + size_t(ix)) * c];
          const float* kv = &kernel.values[(ky * kw + kx) * c];
          for (size_t ch = 0; ch < c; ++ch) res[ch] += in[ch] * kv[ch];
        }
      }
    }
  return out;
}

}  // namespace lumeto::ops

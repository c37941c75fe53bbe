#include "core/model/ops/ops.h"

namespace lumeto::ops {

Result<Values> conv2d(const GraphOp& op, const Operand& data, const Operand& kernel, const Operand& bias) {
  const uint32_t h = data.shape[1], w = data.shape[2], c = data.shape[3];
  const uint32_t o = kernel.shape[0], kh = kernel.shape[1], kw = kernel.shape[2], ki = kernel.shape[3];
  if (bias.values.size() != o || c != ki) return op_error("conv shape mismatch");
  auto ay = spatial_axis(op.padding, h, kh, op.stride_h, op.dilation_h);
  if (!ay) return ay.error();
  auto ax = spatial_axis(op.padding, w, kw, op.stride_w, op.dilation_w);
  if (!ax) return ax.error();
  const size_t oh = ay->out, ow = ax->out;
  Values out(oh * ow * o);
  for (size_t oy = 0; oy < oh; ++oy)
    for (size_t ox = 0; ox < ow; ++ox) {
      float* res = &out[(oy * ow + ox) * o];
      for (size_t oc = 0; oc < o; ++oc) res[oc] = bias.values[oc];
      for (size_t ky = 0; ky < kh; ++ky) {
        const int64_t iy = int64_t(oy) * op.stride_h - ay->pad + int64_t(ky) * op.dilation_h;
        if (iy < 0 || iy >= h) continue;
        for (size_t kx = 0; kx < kw; ++kx) {
          const int64_t ix = int64_t(ox) * op.stride_w - ax->pad + int64_t(kx) * op.dilation_w;
          if (ix < 0 || ix >= w) continue;
          const float* in = &data.values[(size_t(iy) * w + size_t(ix)) * c];
          for (size_t oc = 0; oc < o; ++oc) {
            const float* k = &kernel.values[((oc * kh + ky) * kw + kx) * c];
            float dot = 0.0f;
            for (size_t ch = 0; ch < c; ++ch) dot += in[ch] * k[ch];
            res[oc] += dot;
          }
        }
      }
    }
  return out;
}

}  // namespace lumeto::ops

#include "core/model/ops/ops.h"

namespace lumeto::ops {

Result<Values> transpose_conv_bias(const GraphOp& op, const Operand& data, const Operand& kernel,
                                   const Operand& bias) {
  const uint32_t h = data.shape[1], w = data.shape[2], c = data.shape[3];
  const uint32_t o = kernel.shape[0], kh = kernel.shape[1], kw = kernel.shape[2], ki = kernel.shape[3];
  if (bias.values.size() != 1 || kw != op.stride_w || kh != op.stride_h || o != 1 || ki != c)
    return op_error("transpose-conv shape mismatch");
  const size_t ow = size_t{w} * kw;
  Values out(size_t{h} * kh * ow, bias.values[0]);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const float* in = &data.values[(y * w + x) * c];
      for (size_t ky = 0; ky < kh; ++ky)
        for (size_t kx = 0; kx < kw; ++kx) {
          const float* k = &kernel.values[(ky * kw + kx) * c];
          float dot = 0.0f;
          for (size_t ch = 0; ch < c; ++ch) dot += in[ch] * k[ch];
          out[(y * kh + ky) * ow + x * kw + kx] += dot;
        }
    }
  return out;
}

}  // namespace lumeto::ops

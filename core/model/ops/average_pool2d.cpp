#include "core/model/ops/ops.h"

namespace lumeto::ops {

Result<Values> average_pool2d(const GraphOp& op, const Operand& data) {
  if (op.padding != ConvPadding::Valid) return op_error("only VALID average pooling is implemented");
  const uint32_t h = data.shape[1], w = data.shape[2], c = data.shape[3];
  if (op.stride_h == 0 || op.filter_h == 0) return op_error("bad stride/kernel");
  if (h < op.filter_h) return op_error("kernel larger than input");
  if (op.stride_w == 0 || op.filter_w == 0) return op_error("bad stride/kernel");
  if (w < op.filter_w) return op_error("kernel larger than input");
  const size_t oh = (h - op.filter_h) / op.stride_h + 1, ow = (w - op.filter_w) / op.stride_w + 1;
  const float scale = 1.0f / static_cast<float>(uint64_t{op.filter_h} * op.filter_w);
  Values out(oh * ow * c, 0.0f);
  for (size_t oy = 0; oy < oh; ++oy)
    for (size_t ox = 0; ox < ow; ++ox) {
      float* o = &out[(oy * ow + ox) * c];
      for (size_t ky = 0; ky < op.filter_h; ++ky)
        for (size_t kx = 0; kx < op.filter_w; ++kx) {
          const float* in = &data.values[((oy * op.stride_h + ky) * w + ox * op.stride_w + kx) * c];
          for (size_t ch = 0; ch < c; ++ch) o[ch] += in[ch];
        }
      for (size_t ch = 0; ch < c; ++ch) o[ch] *= scale;
    }
  return out;
}

}  // namespace lumeto::ops

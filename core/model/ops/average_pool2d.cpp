/*
 * Average pooling without padding over height, width and channels. Preparation rejects unusable
 * windows and strides, then fixes the output size and scale in a Geometry; the step's run hands
 * that to the picked kernel, which relies on those checks and tests no bounds itself.
 */
#include "core/model/ops/ops.h"
#include "core/model/ops/simd.h"

namespace lumeto::ops {

namespace {

struct Geometry {
  size_t h, w, c, fh, fw, sh, sw, oh, ow;
  float scale;
};

// Per output position and channel: the sum from 0 over the window, row by row, times the
// reciprocal of the window's size; eight channels at a time.
LUMETO_ALWAYS_INLINE void pool_body(const Geometry& g, const float* in, float* out) {
  // With 20 channels c8 is 16: two vector blocks, then channels 16 to 19 one at a time.
  const size_t c8 = g.c / 8 * 8;
  const F8 scale = splat8(g.scale);
  for (size_t oy = 0; oy < g.oh; ++oy)
    for (size_t ox = 0; ox < g.ow; ++ox) {
      float* o = out + (oy * g.ow + ox) * g.c;
      // First value of the input pixel under tap (ky, kx). The row stays below h because (oh - 1)
      // * sh + fh <= h, and the column likewise.
      const auto at = [&](size_t ky, size_t kx) { return in + ((oy * g.sh + ky) * g.w + ox * g.sw + kx) * g.c; };
      for (size_t cb = 0; cb < c8; cb += 8) {
        F8 acc = splat8(0.0f);
        for (size_t ky = 0; ky < g.fh; ++ky)
          for (size_t kx = 0; kx < g.fw; ++kx) acc += load8(at(ky, kx) + cb);
        store8(o + cb, acc * scale);
      }
      for (size_t ch = c8; ch < g.c; ++ch) {
        float acc = 0.0f;
        for (size_t ky = 0; ky < g.fh; ++ky)
          for (size_t kx = 0; kx < g.fw; ++kx) acc += at(ky, kx)[ch];
        o[ch] = acc * g.scale;
      }
    }
}
LUMETO_MODEL_KERNEL(pool, (const Geometry& g, const float* in, float* out), (g, in, out))

class AveragePool2D final : public Step {
 public:
  AveragePool2D(const Geometry& g, const StepSize& size) : Step(size), g_(g), kernel_(pick_pool()) {}
  void run(const float* const* in, float* out) const override { kernel_(g_, in[0], out); }

 private:
  Geometry g_;
  pool_fn kernel_;
};

}  // namespace

Result<StepPtr> prepare_average_pool2d(const GraphOp& op, const Operand& data) {
  if (op.padding != ConvPadding::Valid) return op_error("only VALID average pooling is implemented");
  const uint32_t h = data.shape[1], w = data.shape[2], c = data.shape[3];
  if (op.stride_h == 0 || op.filter_h == 0) return op_error("bad stride/kernel");
  // Must come before the output size is computed: the subtraction there is unsigned and would wrap
  // around for a window larger than the input.
  if (h < op.filter_h) return op_error("kernel larger than input");
  if (op.stride_w == 0 || op.filter_w == 0) return op_error("bad stride/kernel");
  if (w < op.filter_w) return op_error("kernel larger than input");
  // Only whole windows count. Height 8 with filter 3 and stride 2 gives (8 - 3) / 2 + 1 = 3 rows
  // of output, and the last input row is never read.
  const size_t oh = (h - op.filter_h) / op.stride_h + 1, ow = (w - op.filter_w) / op.stride_w + 1;
  // The work is one unit per window value for each output value, so a large window counts even
  // when the result is small.
  const auto size = step_size({oh, ow, c}, {oh, ow, c, op.filter_h, op.filter_w});
  if (!size) return size.error();
  // The reciprocal is taken once, in float32, from the integer size of the window.
  const float scale = 1.0f / static_cast<float>(uint64_t{op.filter_h} * op.filter_w);
  const Geometry g{h, w, c, op.filter_h, op.filter_w, op.stride_h, op.stride_w, oh, ow, scale};
  return StepPtr(std::make_unique<AveragePool2D>(g, *size));
}

}  // namespace lumeto::ops

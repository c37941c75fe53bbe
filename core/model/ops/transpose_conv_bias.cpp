#include "core/model/ops/ops.h"
#include "core/model/ops/simd.h"

namespace lumeto::ops {

namespace {

struct Geometry {
  size_t h, w, c, kh, kw, taps8;
};

// The kernel [1, kh, kw, C] repacked as [C, taps8]: the kh·kw taps of one channel side by side,
// rounded up to eight (zeros beyond), so that the taps of one input position are lanes of a vector.
std::vector<float> pack(const Geometry& g, const float* kernel) {
  std::vector<float> p(g.c * g.taps8, 0.0f);
  for (size_t t = 0; t < g.kh * g.kw; ++t)
    for (size_t ch = 0; ch < g.c; ++ch) p[ch * g.taps8 + t] = kernel[t * g.c + ch];
  return p;
}

// Each output position gets exactly one dot product over the channels (the kernel is as large as
// the stride), in channel order, added to the bias.
LUMETO_ALWAYS_INLINE void transpose_body(const Geometry& g, const float* in, const float* kernel, float bias,
                                         float* out) {
  const size_t taps = g.kh * g.kw, ow = g.w * g.kw;
  for (size_t y = 0; y < g.h; ++y)
    for (size_t x = 0; x < g.w; ++x) {
      const float* v = in + (y * g.w + x) * g.c;
      for (size_t tb = 0; tb < g.taps8; tb += 8) {
        F8 dot = splat8(0.0f);
        for (size_t ch = 0; ch < g.c; ++ch) dot += splat8(v[ch]) * load8(kernel + ch * g.taps8 + tb);
        float lanes[8];
        store8(lanes, splat8(bias) + dot);
        for (size_t t = tb; t < taps && t < tb + 8; ++t)
          out[(y * g.kh + t / g.kw) * ow + x * g.kw + t % g.kw] = lanes[t - tb];
      }
    }
}
LUMETO_MODEL_KERNEL(transpose, (const Geometry& g, const float* in, const float* kernel, float bias, float* out),
                    (g, in, kernel, bias, out))

class TransposeConvBias final : public Step {
 public:
  TransposeConvBias(const Geometry& g, const StepSize& size, std::optional<std::vector<float>> packed)
      : Step(size), g_(g), packed_(std::move(packed)), kernel_(pick_transpose()) {}

  void run(const float* const* in, float* out) const override {
    std::vector<float> local;
    if (!packed_) local = pack(g_, in[1]);
    kernel_(g_, in[0], packed_ ? packed_->data() : local.data(), in[2][0], out);
  }

 private:
  Geometry g_;
  std::optional<std::vector<float>> packed_;  // none when the kernel is computed at run time
  transpose_fn kernel_;
};

}  // namespace

Result<StepPtr> prepare_transpose_conv_bias(const GraphOp& op, const Operand& data, const Operand& kernel,
                                            const Operand& bias) {
  const uint32_t h = data.shape[1], w = data.shape[2], c = data.shape[3];
  const uint32_t o = kernel.shape[0], kh = kernel.shape[1], kw = kernel.shape[2], ki = kernel.shape[3];
  if (shape_count(bias.shape) != 1 || kw != op.stride_w || kh != op.stride_h || o != 1 || ki != c)
    return op_error("transpose-conv shape mismatch");
  const uint64_t taps8 = (uint64_t{kh} * kw + 7) / 8 * 8;
  const auto size = step_size({h, kh, w, kw}, {h, w, taps8, c}, {c, taps8});
  if (!size) return size.error();
  const Geometry g{h, w, c, kh, kw, size_t(taps8)};
  std::optional<std::vector<float>> packed;
  if (kernel.constant) packed = pack(g, kernel.constant->data());
  return StepPtr(std::make_unique<TransposeConvBias>(g, *size, std::move(packed)));
}

}  // namespace lumeto::ops

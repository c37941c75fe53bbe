#include <algorithm>

#include "core/model/ops/ops.h"
#include "core/model/ops/simd.h"

namespace lumeto::ops {

namespace {

// The kernel [O, kh, kw, C] repacked as [kh, kw, C, O8] with O8 the output channels rounded up to
// eight (zeros beyond O), so that eight output channels load as one vector; the bias likewise.
struct Packed {
  std::vector<float> kernel, bias;
};

struct Geometry {
  size_t h, w, c, o, o8, kh, kw;
  size_t oh, ow;
  size_t stride_h, stride_w, dilation_h, dilation_w;
  int64_t pad_top, pad_left;
};

Packed pack(const Geometry& g, const float* kernel, const float* bias) {
  Packed p{std::vector<float>(g.kh * g.kw * g.c * g.o8, 0.0f), std::vector<float>(g.o8, 0.0f)};
  for (size_t oc = 0; oc < g.o; ++oc) {
    for (size_t t = 0; t < g.kh * g.kw; ++t)
      for (size_t ch = 0; ch < g.c; ++ch)
        p.kernel[(t * g.c + ch) * g.o8 + oc] = kernel[(oc * g.kh * g.kw + t) * g.c + ch];
    p.bias[oc] = bias[oc];
  }
  return p;
}

LUMETO_ALWAYS_INLINE void store_block(float* out, F8 v, size_t lanes) {
  if (lanes >= 8)
    store8(out, v);
  else
    store8_part(out, v, lanes);
}

// A 1×1 convolution with stride 1 is a matrix product: P pixels times 8·B output channels at a
// time, each output the bias plus the dot product over the input channels in channel order.
template <size_t P, size_t B>
LUMETO_ALWAYS_INLINE void pointwise_tile(const float* in, size_t c, const float* kernel, size_t o8, const float* bias,
                                         float* out, size_t o, size_t ob) {
  F8 acc[P][B];
  LUMETO_UNROLL for (size_t p = 0; p < P; ++p) {
    LUMETO_UNROLL for (size_t b = 0; b < B; ++b) acc[p][b] = splat8(0.0f);
  }
  for (size_t ch = 0; ch < c; ++ch) {
    F8 k[B];
    LUMETO_UNROLL for (size_t b = 0; b < B; ++b) k[b] = load8(kernel + ch * o8 + ob + 8 * b);
    LUMETO_UNROLL for (size_t p = 0; p < P; ++p) {
      const F8 x = splat8(in[p * c + ch]);
      LUMETO_UNROLL for (size_t b = 0; b < B; ++b) acc[p][b] += x * k[b];
    }
  }
  LUMETO_UNROLL for (size_t p = 0; p < P; ++p) {
    LUMETO_UNROLL for (size_t b = 0; b < B; ++b) {
      const size_t at = ob + 8 * b;
      store_block(out + p * o + at, load8(bias + at) + acc[p][b], o - at);
    }
  }
}

template <size_t P>
LUMETO_ALWAYS_INLINE void pointwise_pixels(const float* in, size_t c, const float* kernel, size_t o8, const float* bias,
                                           float* out, size_t o) {
  size_t ob = 0;
  for (; ob + 16 <= o8; ob += 16) pointwise_tile<P, 2>(in, c, kernel, o8, bias, out, o, ob);
  if (ob < o8) pointwise_tile<P, 1>(in, c, kernel, o8, bias, out, o, ob);
}

LUMETO_ALWAYS_INLINE void pointwise_body(const float* in, size_t pixels, size_t c, const float* kernel, size_t o8,
                                         const float* bias, float* out, size_t o) {
  constexpr size_t P = 4;
  size_t p = 0;
  for (; p + P <= pixels; p += P) pointwise_pixels<P>(in + p * c, c, kernel, o8, bias, out + p * o, o);
  for (; p < pixels; ++p) pointwise_pixels<1>(in + p * c, c, kernel, o8, bias, out + p * o, o);
}
LUMETO_MODEL_KERNEL(pointwise,
                    (const float* in, size_t pixels, size_t c, const float* kernel, size_t o8, const float* bias,
                     float* out, size_t o),
                    (in, pixels, c, kernel, o8, bias, out, o))

// Any kernel size, stride, dilation and padding: per output position and block of eight output
// channels, the bias, then for each tap inside the input the dot product over the input channels.
// Where P neighbouring positions of a row have every tap inside the input, they are computed
// together, so that their sums run side by side instead of one after the other.
template <size_t P>
LUMETO_ALWAYS_INLINE void general_tile(const Geometry& g, const float* in, const float* kernel, const float* bias,
                                       float* out, size_t oy, size_t ox) {
  for (size_t ob = 0; ob < g.o8; ob += 8) {
    F8 acc[P];
    LUMETO_UNROLL for (size_t p = 0; p < P; ++p) acc[p] = load8(bias + ob);
    for (size_t ky = 0; ky < g.kh; ++ky) {
      const int64_t iy = int64_t(oy * g.stride_h) - g.pad_top + int64_t(ky * g.dilation_h);
      if (iy < 0 || iy >= int64_t(g.h)) continue;
      for (size_t kx = 0; kx < g.kw; ++kx) {
        const float* k = kernel + (ky * g.kw + kx) * g.c * g.o8 + ob;
        const int64_t ix = int64_t(ox * g.stride_w) - g.pad_left + int64_t(kx * g.dilation_w);
        if (P == 1 && (ix < 0 || ix >= int64_t(g.w))) continue;
        const float* x = in + (size_t(iy) * g.w + size_t(ix)) * g.c;
        F8 dot[P];
        LUMETO_UNROLL for (size_t p = 0; p < P; ++p) dot[p] = splat8(0.0f);
        for (size_t ch = 0; ch < g.c; ++ch) {
          const F8 kv = load8(k + ch * g.o8);
          LUMETO_UNROLL for (size_t p = 0; p < P; ++p) dot[p] += splat8(x[p * g.stride_w * g.c + ch]) * kv;
        }
        LUMETO_UNROLL for (size_t p = 0; p < P; ++p) acc[p] += dot[p];
      }
    }
    LUMETO_UNROLL for (size_t p = 0; p < P; ++p) store_block(out + (oy * g.ow + ox + p) * g.o + ob, acc[p], g.o - ob);
  }
}

LUMETO_ALWAYS_INLINE void general_body(const Geometry& g, const float* in, const float* kernel, const float* bias,
                                       float* out) {
  constexpr size_t P = 4;
  // Positions whose taps all fall inside the row: ox·stride − pad ≥ 0 and the last tap < w.
  const auto inside = [&](size_t ox) {
    const int64_t first = int64_t(ox * g.stride_w) - g.pad_left;
    return first >= 0 && first + int64_t((g.kw - 1) * g.dilation_w) < int64_t(g.w);
  };
  for_each_tile<P>(g.oh, g.ow, inside, [&](auto p, size_t oy, size_t ox) LUMETO_ALWAYS_INLINE_LAMBDA {
    general_tile<decltype(p)::value>(g, in, kernel, bias, out, oy, ox);
  });
}
LUMETO_MODEL_KERNEL(general, (const Geometry& g, const float* in, const float* kernel, const float* bias, float* out),
                    (g, in, kernel, bias, out))

class Conv2D final : public Step {
 public:
  Conv2D(const Geometry& g, const StepSize& size, std::optional<Packed> packed)
      : Step(size),
        g_(g),
        packed_(std::move(packed)),
        is_pointwise_(g.kh == 1 && g.kw == 1 && g.stride_h == 1 && g.stride_w == 1 && g.oh == g.h && g.ow == g.w &&
                      g.pad_top == 0 && g.pad_left == 0),
        pointwise_(pick_pointwise()),
        general_(pick_general()) {}

  void run(const float* const* in, float* out) const override {
    std::optional<Packed> local;
    if (!packed_) local = pack(g_, in[1], in[2]);
    const Packed& p = packed_ ? *packed_ : *local;
    if (is_pointwise_)
      pointwise_(in[0], g_.h * g_.w, g_.c, p.kernel.data(), g_.o8, p.bias.data(), out, g_.o);
    else
      general_(g_, in[0], p.kernel.data(), p.bias.data(), out);
  }

 private:
  Geometry g_;
  std::optional<Packed> packed_;  // none when the kernel or the bias is computed at run time
  bool is_pointwise_;
  pointwise_fn pointwise_;
  general_fn general_;
};

}  // namespace

Result<StepPtr> prepare_conv2d(const GraphOp& op, const Operand& data, const Operand& kernel, const Operand& bias) {
  const uint32_t h = data.shape[1], w = data.shape[2], c = data.shape[3];
  const uint32_t o = kernel.shape[0], kh = kernel.shape[1], kw = kernel.shape[2], ki = kernel.shape[3];
  if (shape_count(bias.shape) != o || c != ki) return op_error("conv shape mismatch");
  auto ay = spatial_axis(op.padding, h, kh, op.stride_h, op.dilation_h);
  if (!ay) return ay.error();
  auto ax = spatial_axis(op.padding, w, kw, op.stride_w, op.dilation_w);
  if (!ax) return ax.error();
  const uint64_t o8 = (uint64_t{o} + 7) / 8 * 8;
  // Every output position takes every tap of all eight lanes of each block, inside the input or not.
  const auto size = step_size({ay->out, ax->out, o}, {ay->out, ax->out, o8, kh, kw, c}, {kh, kw, c, o8});
  if (!size) return size.error();
  const Geometry g{h,
                   w,
                   c,
                   o,
                   size_t(o8),
                   kh,
                   kw,
                   ay->out,
                   ax->out,
                   op.stride_h,
                   op.stride_w,
                   op.dilation_h,
                   op.dilation_w,
                   ay->pad,
                   ax->pad};
  std::optional<Packed> packed;
  if (kernel.constant && bias.constant) packed = pack(g, kernel.constant->data(), bias.constant->data());
  return StepPtr(std::make_unique<Conv2D>(g, *size, std::move(packed)));
}

}  // namespace lumeto::ops

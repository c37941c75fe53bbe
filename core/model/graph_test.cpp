/*
 * Checks the operators one at a time, then whole graphs. An operator is prepared from operands
 * whose values are already known and run once through run_step, and its output is compared with
 * hand-worked numbers or with the plain loops in the scalar namespace. Graphs are built by hand,
 * from descriptions turned into model bytes, or from the embedded model, and run through run_graph
 * or a PreparedGraph. A counter in the cancel callback shows how many operators a run reached,
 * since the callback is asked before each one. Expected failures are matched by their message, so
 * rewording an error breaks tests here.
 */
#include "core/model/graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <thread>
#include <tuple>

#include "core/codec/probe.h"
#include "core/image/pixels.h"
#include "core/model/embedded_model_data.h"
#include "core/model/ops/ops.h"
#include "core/model/ops/simd.h"
#include "core/testing/tflite_builder.h"

namespace lumeto {
namespace {

using Shape = std::vector<uint32_t>;

// A tensor of a test: its values and its declared shape.
struct T {
  // Both members are references, so the vector and the shape must outlive the T and whatever is
  // prepared from it. The braced temporaries in the calls below last until the end of the full
  // expression, which covers preparing and running.
  const std::vector<float>& v;
  const Shape& s;
};

// Giving the values at preparation makes the operand a constant to the operator, so a kernel can
// be packed before the run. The test of computed kernels passes std::nullopt instead.
ops::Operand constant(T t) { return ops::Operand{t.s, std::span<const float>(t.v)}; }

// One prepared operator run once on the given operands.
Result<std::vector<float>> run_step(Result<ops::StepPtr> step, std::initializer_list<T> operands) {
  // A refusal to prepare comes back as the error of the same Result, so a test can read the
  // message whether or not the operator got as far as running.
  if (!step) return step.error();
  std::vector<const float*> in;
  // Pointers go in operand order, the order the prepare call took them: data, kernel, bias for the
  // convolutions.
  for (const T& t : operands) in.push_back(t.v.data());
  // The step says how many values it writes; the buffer must have that size before run() is given
  // its bare pointer.
  std::vector<float> out((*step)->out_count());
  (*step)->run(in.data(), out.data());
  return out;
}

// The same three operands are passed twice: with shapes and values to prepare the step, then as
// pointers for the run.
Result<std::vector<float>> conv2d(const GraphOp& op, T d, T k, T b) {
  return run_step(ops::prepare_conv2d(op, constant(d), constant(k), constant(b)), {d, k, b});
}
Result<std::vector<float>> depthwise_conv2d(const GraphOp& op, T d, T k, T b) {
  return run_step(ops::prepare_depthwise_conv2d(op, constant(d), constant(k), constant(b)), {d, k, b});
}
Result<std::vector<float>> transpose_conv_bias(const GraphOp& op, T d, T k, T b) {
  return run_step(ops::prepare_transpose_conv_bias(op, constant(d), constant(k), constant(b)), {d, k, b});
}
Result<std::vector<float>> average_pool2d(const GraphOp& op, T d) {
  return run_step(ops::prepare_average_pool2d(op, constant(d)), {d});
}
Result<std::vector<float>> add(T a, T b) { return run_step(ops::prepare_add(constant(a), constant(b)), {a, b}); }
Result<std::vector<float>> mul(T a, T b) { return run_step(ops::prepare_mul(constant(a), constant(b)), {a, b}); }
Result<std::vector<float>> resize_bilinear(const GraphOp& op, T d, std::span<const int32_t> size) {
  return run_step(ops::prepare_resize_bilinear(op, constant(d), size), {d});
}
using Unary = Result<ops::StepPtr> (*)(const ops::Operand&);
// Treats the values as one dimension of x.size() entries. The shape is a named local because the
// operand refers to it while the step is prepared and run.
std::vector<float> unary(Unary prepare, const std::vector<float>& x) {
  const Shape s{static_cast<uint32_t>(x.size())};
  return *run_step(prepare(constant({x, s})), {{x, s}});
}
std::vector<float> relu(const std::vector<float>& x) { return unary(&ops::prepare_relu, x); }
std::vector<float> hard_swish(const std::vector<float>& x) { return unary(&ops::prepare_hard_swish, x); }
std::vector<float> logistic(const std::vector<float>& x) { return unary(&ops::prepare_logistic, x); }

std::vector<float> iota(size_t n, float start = 0.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

// Gives the same stride on both axes and leaves dilation, filter size and depth multiplier at
// GraphOp's defaults; callers overwrite the kind and the rest as they need.
GraphOp conv_op(ConvPadding padding, uint32_t stride) {
  GraphOp op;
  op.kind = OpKind::Conv2D;
  op.padding = padding;
  op.stride_h = op.stride_w = stride;
  return op;
}

TEST(GraphOps, SamePaddingPlacesTheWindow) {
  // 3×3 stride 1 on 5×5: one padded row and column on each side, 5×5 kept. A kernel of ones sums
  // the neighbourhood, so a corner sees 4 pixels and the middle 9.
  const Shape in_shape{1, 5, 5, 1}, k_shape{1, 3, 3, 1}, b_shape{1};
  // The bias of 0.5 shows up once in each expected sum, so a bias left out or added per tap would
  // be seen.
  const std::vector<float> in(25, 1.0f), k(9, 1.0f), b{0.5f};
  auto r = conv2d(conv_op(ConvPadding::Same, 1), T{in, in_shape}, T{k, k_shape}, T{b, b_shape});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 25u);
  EXPECT_EQ((*r)[0], 4.5f);
  // Index 2 is the middle of the top row: two rows of three taps fall inside, so 6 + 0.5.
  EXPECT_EQ((*r)[2], 6.5f);
  EXPECT_EQ((*r)[12], 9.5f);

  // 3×3 stride 2 on 256×256: 128×128 with no leading padding; the last taps fall off the end.
  auto ax = ops::spatial_axis(ConvPadding::Same, 256, 3, 2, 1);
  // 256 / 2 gives 128 outputs. The last window starts at 127 × 2 = 254 and needs 254 + 3 = 257
  // rows, one more than there are; half of that one, rounded down, is 0, so the padding falls at
  // the end.
  ASSERT_TRUE(ax);
  EXPECT_EQ(ax->out, 128u);
  EXPECT_EQ(ax->pad, 0);
  const Shape big{1, 256, 256, 1};
  const std::vector<float> ones(256 * 256, 1.0f);
  auto s2 = conv2d(conv_op(ConvPadding::Same, 2), T{ones, big}, T{k, k_shape}, T{b, b_shape});
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2->size(), 128u * 128u);
  EXPECT_EQ((*s2)[0], 9.5f);              // rows and columns 0..2
  EXPECT_EQ((*s2)[128 * 128 - 1], 4.5f);  // rows and columns 254, 255 (256 skipped)

  // Without padding, 3 taps have no position on 2 values. A zero stride or kernel is an error of
  // its own.
  EXPECT_EQ(ops::spatial_axis(ConvPadding::Valid, 2, 3, 1, 1).error().message, "kernel larger than input");
  EXPECT_EQ(ops::spatial_axis(ConvPadding::Same, 8, 3, 0, 1).error().message, "bad stride/kernel");
  EXPECT_EQ(ops::spatial_axis(ConvPadding::Same, 8, 0, 1, 1).error().message, "bad stride/kernel");
  // Two biases for a kernel with one output channel.
  const std::vector<float> b2{0.0f, 0.0f};
  EXPECT_EQ(conv2d(conv_op(ConvPadding::Same, 1), T{in, in_shape}, T{k, k_shape}, T{b2, Shape{2}}).error().message,
            "conv shape mismatch");
}

TEST(GraphOps, DepthwiseAndDilatedConvolution) {
  // Depthwise: each channel its own 1×1 factor.
  const Shape s{1, 2, 2, 2}, ks{1, 1, 1, 2}, bs{2};
  // Channels are interleaved, so the first pixel is (0, 1) and becomes 0 × 2 + 1 = 1 and 1 × -1 +
  // 0 = -1; the second, (2, 3), becomes 5 and -3.
  const auto in = iota(8);
  const std::vector<float> k{2.0f, -1.0f}, b{1.0f, 0.0f};
  GraphOp dw = conv_op(ConvPadding::Valid, 1);
  dw.kind = OpKind::DepthwiseConv2D;
  auto r = depthwise_conv2d(dw, T{in, s}, T{k, ks}, T{b, bs});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<float>{1, -1, 5, -3, 9, -5, 13, -7}));
  // The shapes stay as they were, with one kernel channel for each input channel, which does not
  // fit a multiplier of 2.
  dw.depth_multiplier = 2;
  EXPECT_EQ(depthwise_conv2d(dw, T{in, s}, T{k, ks}, T{b, bs}).error().message, "depthwise shape mismatch");

  // Conv2D with dilation 2: a 2×2 kernel spanning 3×3, VALID on 3×3 gives the four corners.
  const Shape cs{1, 3, 3, 1}, cks{1, 2, 2, 1};
  const auto cin = iota(9);
  const std::vector<float> ck(4, 1.0f), cb{0.0f};
  GraphOp c = conv_op(ConvPadding::Valid, 1);
  // A dilated kernel spans (2 - 1) × 2 + 1 = 3 values, so there is one position, and its taps read
  // values 0, 2, 6 and 8.
  c.dilation_h = c.dilation_w = 2;
  auto d = conv2d(c, T{cin, cs}, T{ck, cks}, T{cb, Shape{1}});
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, std::vector<float>{0 + 2 + 6 + 8});
}

TEST(GraphOps, AveragePoolTakesChannelMeans) {
  const Shape s{1, 64, 64, 16};
  std::vector<float> in(64 * 64 * 16);
  // Each value is a multiple of 0.25 and a channel's sum stays below 4096 × 16.5 = 67,584, so
  // float adds them without rounding and the order of summing cannot change the result. As 7 does
  // not divide 16, the second term differs between pixels of one channel.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 16) + static_cast<float>(i % 7) * 0.25f;
  GraphOp op;
  op.kind = OpKind::AveragePool2D;
  op.padding = ConvPadding::Valid;
  // One window covers the whole picture, leaving a single pixel of 16 channel means.
  op.stride_h = op.stride_w = op.filter_h = op.filter_w = 64;
  auto r = average_pool2d(op, T{in, s});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 16u);
  for (size_t c = 0; c < 16; ++c) {
    float sum = 0.0f;
    for (size_t p = 0; p < 4096; ++p) sum += in[p * 16 + c];
    EXPECT_EQ((*r)[c], sum * (1.0f / 4096.0f));
  }
  op.padding = ConvPadding::Same;
  EXPECT_EQ(average_pool2d(op, T{in, s}).error().message, "only VALID average pooling is implemented");
  op.padding = ConvPadding::Valid;
  op.filter_w = 65;
  EXPECT_EQ(average_pool2d(op, T{in, s}).error().message, "kernel larger than input");
  // The filter is still 65 wide here, so this also pins which error is given when both apply.
  op.stride_h = 0;
  EXPECT_EQ(average_pool2d(op, T{in, s}).error().message, "bad stride/kernel");
}

TEST(GraphOps, BroadcastingHasOnePattern) {
  const Shape big{1, 64, 64, 16}, vec{1, 1, 1, 16};
  const auto a = iota(64 * 64 * 16);
  const auto f = iota(16, 1.0f);
  auto m1 = mul(T{a, big}, T{f, vec});
  auto m2 = mul(T{f, vec}, T{a, big});
  ASSERT_TRUE(m1 && m2);
  EXPECT_EQ(*m1, *m2);
  // Value 16 × 5 + 3 is channel 3 of pixel 5, and the factor of channel 3 is 1 + 3 = 4.
  EXPECT_EQ((*m1)[16 * 5 + 3], a[16 * 5 + 3] * 4.0f);
  auto same = add(T{f, vec}, T{f, vec});
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)[15], 32.0f);

  const Shape col{1, 64, 1, 16}, flat{16}, scalar{}, one{1};
  const auto c = iota(64 * 16);
  // Stretching along the width alone is refused. So is the next pair, although both sides hold 16
  // values: the shapes {1, 1, 1, 16} and {16} are neither equal nor the one accepted pattern.
  EXPECT_EQ(add(T{a, big}, T{c, col}).error().message, "unsupported broadcast");
  EXPECT_EQ(add(T{f, vec}, T{f, flat}).error().message, "unsupported broadcast");
  const std::vector<float> x{1.0f};
  // Both operands hold one value. The one without dimensions is refused for its rank; rank 1 by
  // itself is accepted, as the line above shows by failing on the broadcast instead.
  EXPECT_EQ(add(T{x, scalar}, T{x, one}).error().message, "bad rank");
}

TEST(GraphOps, ElementwiseEdges) {
  const std::vector<float> x{NAN, -3.0f, -4.0f, 3.0f, 4.0f, 0.0f};
  const auto r = relu(x);
  // NaN > 0 is false, so Relu turns NaN into 0 instead of passing it on.
  EXPECT_EQ(r[0], 0.0f);
  const auto h = hard_swish(x);
  // At -3 the clamped factor is 0, and 0 × -3 is -0; the sign has to survive the division by 6.
  // The same holds at -4, where -1 is first clamped to 0.
  EXPECT_TRUE(h[1] == 0.0f && std::signbit(h[1]));
  EXPECT_TRUE(h[2] == 0.0f && std::signbit(h[2]));
  EXPECT_EQ(h[3], 3.0f);
  // 4 + 3 is clamped to 6, and 6 × 4 / 6 gives the input back, as it does for larger inputs that
  // do not overflow.
  EXPECT_EQ(h[4], 4.0f);
  EXPECT_EQ(logistic(x)[5], 0.5f);
}

TEST(GraphOps, ResizeCoordinates) {
  // Half-pixel centres, 32 → 64: row 0 copies input row 0, row 1 blends rows 0 and 1 by 0.25.
  const Shape s{1, 32, 32, 1};
  std::vector<float> in(32 * 32);
  for (size_t y = 0; y < 32; ++y)
    for (size_t x = 0; x < 32; ++x) in[y * 32 + x] = static_cast<float>(y * 100);
  GraphOp op;
  op.kind = OpKind::ResizeBilinear;
  op.half_pixel_centers = true;
  const std::vector<int32_t> size{64, 64};
  auto r = resize_bilinear(op, T{in, s}, size);
  ASSERT_TRUE(r);
  // Output 0 lands at 0.5 × 0.5 - 0.5 = -0.25. Its neighbours are rows -1 and 0, both held to row
  // 0, so nothing is extrapolated.
  EXPECT_EQ((*r)[0], 0.0f);
  // The first value of row 1 lands at 1.5 × 0.5 - 0.5 = 0.25, a quarter of the way from 0 to 100.
  EXPECT_EQ((*r)[64], 25.0f);
  // Row 63 lands at 31.25; the row below, 32, is held to 31, so the result stays at 3100.
  EXPECT_EQ((*r)[64 * 63], 3100.0f);

  // Align corners, 2 → 3: scale 0.5, output 2 lands on input 1.
  const Shape t{1, 2, 2, 1};
  const std::vector<float> v{0.0f, 10.0f, 20.0f, 30.0f};
  GraphOp ac;
  ac.kind = OpKind::ResizeBilinear;
  ac.align_corners = true;
  const std::vector<int32_t> three{3, 3};
  auto a = resize_bilinear(ac, T{v, t}, three);
  ASSERT_TRUE(a);
  // Output 1 lands at 0.5, halfway between its neighbours, hence 5 and 10. Output 2 lands exactly
  // on input 1, and its second neighbour, 2, is held to the edge.
  EXPECT_EQ(*a, (std::vector<float>{0, 5, 10, 10, 15, 20, 20, 25, 30}));
  // The size comes from an int32 tensor of the model, so a zero or negative number can reach this
  // check.
  const std::vector<int32_t> zero{0, 3}, negative{-2, 3};
  EXPECT_EQ(resize_bilinear(ac, T{v, t}, zero).error().message, "bad resize size");
  EXPECT_EQ(resize_bilinear(ac, T{v, t}, negative).error().message, "bad resize size");
}

TEST(GraphOps, TransposeConvolutionFillsEachOutputOnce) {
  const Shape s{1, 128, 128, 16}, ks{1, 2, 2, 16}, bs{1};
  const std::vector<float> in(128 * 128 * 16, 1.0f), b{0.5f};
  std::vector<float> k(64);
  for (size_t i = 0; i < 64; ++i) k[i] = static_cast<float>(i / 16);  // tap t holds t in every channel
  GraphOp op;
  op.kind = OpKind::TransposeConvBias;
  // The stride equals the kernel size, so the 2 × 2 blocks written by neighbouring inputs never
  // overlap and each output takes one tap.
  op.stride_h = op.stride_w = 2;
  auto r = transpose_conv_bias(op, T{in, s}, T{k, ks}, T{b, bs});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 256u * 256u);
  EXPECT_EQ((*r)[0], 0.5f);
  // Tap 1 holds 1 in each of 16 channels over inputs of 1, so 16 plus the bias of 0.5. Value 256
  // starts the second output row and takes tap 2.
  EXPECT_EQ((*r)[1], 16.5f);
  EXPECT_EQ((*r)[256], 32.5f);
  EXPECT_EQ((*r)[257], 48.5f);
  const std::vector<float> b2{0.0f, 0.0f};
  EXPECT_EQ(transpose_conv_bias(op, T{in, s}, T{k, ks}, T{b2, Shape{2}}).error().message,
            "transpose-conv shape mismatch");
}

// The operators as their formulas are written, one value at a time: the vector loops must give
// these results bit for bit.
namespace scalar {

// Sets the order of additions that the vector loops must keep: an output starts at its bias, then
// takes one complete sum over the channels per tap, taps going row by row. Float addition is not
// associative, so adding products straight to the output, or the bias last, could change the last
// bits. The kernel is laid out as output channel, row, column, input channel.
std::vector<float> conv2d(const GraphOp& op, T d, T k, T b) {
  const size_t h = d.s[1], w = d.s[2], c = d.s[3], o = k.s[0], kh = k.s[1], kw = k.s[2];
  const auto ay = *ops::spatial_axis(op.padding, d.s[1], k.s[1], op.stride_h, op.dilation_h);
  const auto ax = *ops::spatial_axis(op.padding, d.s[2], k.s[2], op.stride_w, op.dilation_w);
  std::vector<float> out(size_t{ay.out} * ax.out * o);
  for (size_t oy = 0; oy < ay.out; ++oy)
    for (size_t ox = 0; ox < ax.out; ++ox) {
      float* res = &out[(oy * ax.out + ox) * o];
      for (size_t oc = 0; oc < o; ++oc) res[oc] = b.v[oc];
      for (size_t ky = 0; ky < kh; ++ky) {
        // Signed, because padding puts the first taps before the picture: with a padding of 1,
        // output 0 and tap 0 give -1.
        const int64_t iy = int64_t(oy * op.stride_h) - ay.pad + int64_t(ky * op.dilation_h);
        // A tap outside is left out, not added as zero: -0 + 0 is +0, so adding it could change
        // the sign of an output whose bias is -0.
        if (iy < 0 || iy >= int64_t(h)) continue;
        for (size_t kx = 0; kx < kw; ++kx) {
          const int64_t ix = int64_t(ox * op.stride_w) - ax.pad + int64_t(kx * op.dilation_w);
          if (ix < 0 || ix >= int64_t(w)) continue;
          for (size_t oc = 0; oc < o; ++oc) {
            float dot = 0.0f;
            for (size_t ch = 0; ch < c; ++ch)
              dot += d.v[(size_t(iy) * w + size_t(ix)) * c + ch] * k.v[((oc * kh + ky) * kw + kx) * c + ch];
            res[oc] += dot;
          }
        }
      }
    }
  return out;
}

// Unlike conv2d above, there is no sum per tap: each product is added straight to a value that
// starts at the bias, so the rounding differs. Dilation is fixed at 1 here, so this can't be
// compared with a dilated operator.
std::vector<float> depthwise_conv2d(const GraphOp& op, T d, T k, T b) {
  const size_t h = d.s[1], w = d.s[2], c = d.s[3], kh = k.s[1], kw = k.s[2];
  const auto ay = *ops::spatial_axis(op.padding, d.s[1], k.s[1], op.stride_h, 1);
  const auto ax = *ops::spatial_axis(op.padding, d.s[2], k.s[2], op.stride_w, 1);
  std::vector<float> out(size_t{ay.out} * ax.out * c);
  for (size_t oy = 0; oy < ay.out; ++oy)
    for (size_t ox = 0; ox < ax.out; ++ox)
      for (size_t ch = 0; ch < c; ++ch) {
        float acc = b.v[ch];
        for (size_t ky = 0; ky < kh; ++ky) {
          const int64_t iy = int64_t(oy * op.stride_h) - ay.pad + int64_t(ky);
          if (iy < 0 || iy >= int64_t(h)) continue;
          for (size_t kx = 0; kx < kw; ++kx) {
            const int64_t ix = int64_t(ox * op.stride_w) - ax.pad + int64_t(kx);
            if (ix < 0 || ix >= int64_t(w)) continue;
            acc += d.v[(size_t(iy) * w + size_t(ix)) * c + ch] * k.v[(ky * kw + kx) * c + ch];
          }
        }
        out[(oy * ax.out + ox) * c + ch] = acc;
      }
  return out;
}

// Takes the stride to be the kernel size, which is why it needs no operator: input pixel (y, x)
// fills the block of kh × kw outputs starting at (y × kh, x × kw).
std::vector<float> transpose_conv_bias(T d, T k, T b) {
  const size_t h = d.s[1], w = d.s[2], c = d.s[3], kh = k.s[1], kw = k.s[2];
  std::vector<float> out(h * kh * w * kw, b.v[0]);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      for (size_t ky = 0; ky < kh; ++ky)
        for (size_t kx = 0; kx < kw; ++kx) {
          float dot = 0.0f;
          for (size_t ch = 0; ch < c; ++ch) dot += d.v[(y * w + x) * c + ch] * k.v[(ky * kw + kx) * c + ch];
          out[(y * kh + ky) * w * kw + x * kw + kx] += dot;
        }
  return out;
}

// Valid padding only. The filter must fit inside the picture, or the subtraction in the window
// count goes below zero.
std::vector<float> average_pool2d(const GraphOp& op, T d) {
  const size_t w = d.s[2], c = d.s[3];
  const size_t oh = (d.s[1] - op.filter_h) / op.stride_h + 1, ow = (w - op.filter_w) / op.stride_w + 1;
  // Multiplying by the rounded reciprocal is part of the formula: for a window of 3 × 2, sum × (1
  // / 6) can differ in the last bit from sum / 6.
  const float scale = 1.0f / static_cast<float>(op.filter_h * op.filter_w);
  std::vector<float> out(oh * ow * c, 0.0f);
  for (size_t oy = 0; oy < oh; ++oy)
    for (size_t ox = 0; ox < ow; ++ox)
      for (size_t ch = 0; ch < c; ++ch) {
        float& o = out[(oy * ow + ox) * c + ch];
        for (size_t ky = 0; ky < op.filter_h; ++ky)
          for (size_t kx = 0; kx < op.filter_w; ++kx)
            o += d.v[((oy * op.stride_h + ky) * w + ox * op.stride_w + kx) * c + ch];
        o *= scale;
      }
  return out;
}

// Blends along the width first, in the row above and the row below, then between the two rows.
// Each blend is written (b - a) × f + a; another form, such as a × (1 - f) + b × f, rounds
// differently.
std::vector<float> resize_bilinear(const GraphOp& op, T d, uint32_t nh, uint32_t nw) {
  const size_t h = d.s[1], w = d.s[2], c = d.s[3];
  const auto coord = [&](size_t i, size_t in, size_t out) {
    // Aligned corners divide by out - 1, which would be 0 for a single output, so that case falls
    // back to the plain in / out scale.
    const size_t a = op.align_corners && out > 1 ? 1 : 0;
    const float scale = static_cast<float>(in - a) / static_cast<float>(out - a);
    const float src = op.half_pixel_centers ? (static_cast<float>(i) + 0.5f) * scale - 0.5f
                                            : static_cast<float>(i) * scale;
    // Floor, since a cast alone would round -0.25 up to 0 where -1 is needed.
    const auto i0 = static_cast<int64_t>(std::floor(src));
    const auto clamp = [&](int64_t v) { return static_cast<size_t>(std::clamp<int64_t>(v, 0, int64_t(in) - 1)); };
    // The fraction comes from the position before clamping. At an edge both neighbours are the
    // same value, so their difference is 0 and the fraction has no effect on finite values.
    return std::tuple{clamp(i0), clamp(i0 + 1), src - std::floor(src)};
  };
  std::vector<float> out(size_t{nh} * nw * c);
  for (size_t y = 0; y < nh; ++y)
    for (size_t x = 0; x < nw; ++x) {
      const auto [top, bottom, fy] = coord(y, h, nh);
      const auto [left, right, fx] = coord(x, w, nw);
      for (size_t ch = 0; ch < c; ++ch) {
        const auto at = [&](size_t yy, size_t xx) { return d.v[(yy * w + xx) * c + ch]; };
        const float upper = (at(top, right) - at(top, left)) * fx + at(top, left);
        const float lower = (at(bottom, right) - at(bottom, left)) * fx + at(bottom, left);
        out[(y * nw + x) * c + ch] = (lower - upper) * fy + upper;
      }
    }
  return out;
}

}  // namespace scalar

// Values of both signs, with zeros of both signs and subnormal ones mixed in; `all` adds huge ones,
// infinities and NaNs (kept out of the sums, where one would turn every output it reaches to NaN).
std::vector<float> values(size_t n, uint32_t seed, bool all = false) {
  // A fixed seed repeats the same values on each run with the same standard library; callers give
  // each operand its own seed so that data, kernel and bias differ.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  std::vector<float> v(n);
  for (float& x : v) {
    // One of 40 equally likely cases. Cases 0 to 2 give the small special values, and 3 to 5 give
    // the extreme ones when `all` is set and ordinary values otherwise.
    const auto r = rng() % 40;
    x = r == 0          ? -0.0f
        : r == 1        ? 0.0f
        : r == 2        ? -1e-39f
        : !all || r > 5 ? u(rng)
        : r == 3        ? 3e38f
        : r == 4        ? -INFINITY
                        : NAN;
  }
  return v;
}

// Bit for bit, zeros' signs included; any NaN matches any NaN (which NaN operand's payload survives
// an addition is the processor's choice, and the compiler may swap the operands).
::testing::AssertionResult same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  // Sizes are compared first because the loop indexes b by the length of a. It stops at the first
  // value that differs and names its index.
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " values against " << b.size();
  for (size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]) && !(std::isnan(a[i]) && std::isnan(b[i])))
      return ::testing::AssertionFailure() << "value " << i << ": " << a[i] << " against " << b[i];
  return ::testing::AssertionSuccess();
}

// Both kernel copies (AVX2 where the processor has it, and the baseline) against the formulas, on
// channel counts that fill whole vectors and counts that leave a remainder.
class VectorLoops : public ::testing::TestWithParam<bool> {
 protected:
  // The choice of kernels is shared by the whole process, so it is set before the test body
  // prepares or runs anything, and TearDown puts it back for the tests that follow.
  void SetUp() override { ops::force_baseline_kernels(GetParam()); }
  void TearDown() override { ops::force_baseline_kernels(false); }
};

TEST_P(VectorLoops, ConvolutionsMatchTheFormulas) {
  // `o` is the number of output channels and `k` the side of a square kernel.
  struct Case {
    uint32_t h, w, c, o, k, stride, dilation;
    ConvPadding padding;
  };
  for (const Case& t :
       {Case{9, 7, 3, 16, 3, 2, 1, ConvPadding::Same}, Case{6, 5, 16, 24, 1, 1, 1, ConvPadding::Valid},
        Case{5, 6, 13, 5, 1, 1, 1, ConvPadding::Same}, Case{7, 7, 5, 13, 3, 1, 1, ConvPadding::Same},
        Case{8, 9, 4, 8, 2, 1, 2, ConvPadding::Valid}, Case{1, 1, 96, 24, 1, 1, 1, ConvPadding::Valid},
        Case{5, 21, 3, 16, 3, 2, 1, ConvPadding::Same}, Case{4, 19, 21, 13, 5, 1, 1, ConvPadding::Same},
        Case{3, 11, 24, 72, 1, 1, 1, ConvPadding::Valid}, Case{6, 6, 8, 9, 3, 3, 1, ConvPadding::Same}}) {
    SCOPED_TRACE(::testing::Message() << t.h << "x" << t.w << "x" << t.c << " to " << t.o << ", k" << t.k);
    const Shape ds{1, t.h, t.w, t.c}, ks{t.o, t.k, t.k, t.c}, bs{t.o};
    // Kernels and biases hold no infinities or NaNs here, so a wrong output can't hide behind the
    // rule that any NaN matches any NaN.
    const auto d = values(size_t{t.h} * t.w * t.c, 1), k = values(size_t{t.o} * t.k * t.k * t.c, 2), b = values(t.o, 3);
    GraphOp op = conv_op(t.padding, t.stride);
    op.dilation_h = op.dilation_w = t.dilation;
    auto got = conv2d(op, {d, ds}, {k, ks}, {b, bs});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_TRUE(same_bits(*got, scalar::conv2d(op, {d, ds}, {k, ks}, {b, bs})));
    // A kernel and bias computed at run time are packed as the run comes.
    auto computed = run_step(ops::prepare_conv2d(op, constant({d, ds}), {ks, std::nullopt}, {bs, std::nullopt}),
                             {{d, ds}, {k, ks}, {b, bs}});
    ASSERT_TRUE(computed);
    EXPECT_TRUE(same_bits(*computed, *got));

    // The plain depthwise loop has no dilation, so the dilated case ends here.
    if (t.dilation != 1) continue;
    // The case's input is used again with one kernel channel per input channel, so the bias has
    // `c` values and the output count `o` plays no part.
    const Shape dks{1, t.k, t.k, t.c}, dbs{t.c};
    const auto dk = values(size_t{t.k} * t.k * t.c, 4), db = values(t.c, 5);
    GraphOp dw = op;
    dw.kind = OpKind::DepthwiseConv2D;
    auto dgot = depthwise_conv2d(dw, {d, ds}, {dk, dks}, {db, dbs});
    ASSERT_TRUE(dgot) << dgot.error().message;
    EXPECT_TRUE(same_bits(*dgot, scalar::depthwise_conv2d(dw, {d, ds}, {dk, dks}, {db, dbs})));
  }
  for (uint32_t c : {16u, 13u}) {
    const Shape ds{1, 5, 3, c}, ks{1, 2, 2, c}, bs{1};
    // 5 × 3 = 15 pixels and 2 × 2 = 4 taps, each with `c` channels, and a single bias for the one
    // output channel.
    const auto d = values(15 * c, 6), k = values(4 * c, 7), b = values(1, 8);
    GraphOp op;
    op.kind = OpKind::TransposeConvBias;
    op.stride_h = op.stride_w = 2;
    auto got = transpose_conv_bias(op, {d, ds}, {k, ks}, {b, bs});
    ASSERT_TRUE(got);
    EXPECT_TRUE(same_bits(*got, scalar::transpose_conv_bias({d, ds}, {k, ks}, {b, bs})));
  }
}

TEST_P(VectorLoops, PoolingResizeAndElementwiseMatchTheFormulas) {
  for (uint32_t c : {24u, 13u, 3u}) {
    SCOPED_TRACE(c);
    const Shape s{1, 6, 7, c};
    const auto d = values(42 * c, 9);
    GraphOp pool;
    pool.kind = OpKind::AveragePool2D;
    pool.padding = ConvPadding::Valid;
    // Over 6 × 7 this makes 2 rows of 6 windows: they sit edge to edge downwards and overlap
    // sideways, and the unequal sides would show rows and columns being swapped.
    pool.filter_h = 3, pool.filter_w = 2, pool.stride_h = 3, pool.stride_w = 1;
    EXPECT_TRUE(same_bits(*average_pool2d(pool, {d, s}), scalar::average_pool2d(pool, {d, s})));

    for (const auto& [align, half] : {std::pair{false, true}, std::pair{true, false}, std::pair{false, false}}) {
      GraphOp r;
      r.kind = OpKind::ResizeBilinear;
      r.align_corners = align, r.half_pixel_centers = half;
      // 6 rows grow to 11 while 7 columns shrink to 4, so each mode is tried in both directions in
      // one call.
      const std::vector<int32_t> size{11, 4};
      EXPECT_TRUE(same_bits(*resize_bilinear(r, {d, s}, size), scalar::resize_bilinear(r, {d, s}, 11, 4)));
    }

    const Shape vs{1, 1, 1, c};
    // The extreme values can be let in here because each output depends on one value of each
    // operand, so an infinity or NaN stays in its own place.
    const auto e = values(42 * c, 10, true), f = values(c, 11, true);
    std::vector<float> sum(d.size()), product(d.size()), scaled(d.size()), scaled_first(d.size());
    for (size_t i = 0; i < d.size(); ++i) {
      sum[i] = d[i] + e[i];
      product[i] = d[i] * e[i];
      // Channels lie innermost, so i % c is the channel of value i and picks the factor that is
      // repeated over the pixels.
      scaled[i] = d[i] * f[i % c];
      // A sum, despite its name: it covers addition with the short operand given first.
      scaled_first[i] = f[i % c] + d[i];
    }
    EXPECT_TRUE(same_bits(*add({d, s}, {e, s}), sum));
    EXPECT_TRUE(same_bits(*mul({d, s}, {e, s}), product));
    EXPECT_TRUE(same_bits(*mul({d, s}, {f, vs}), scaled));
    EXPECT_TRUE(same_bits(*add({f, vs}, {d, s}), scaled_first));
  }
  // 1001 is one more than a multiple of 8, so loops of four or eight lanes leave one value over.
  const auto x = values(1001, 12, true);
  std::vector<float> r(x.size()), h(x.size()), l(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    // Written as a comparison so that NaN and -0 both give +0.
    r[i] = x[i] > 0.0f ? x[i] : 0.0f;
    // The order counts for extreme inputs: 6 × 3e38 overflows to infinity before the division, and
    // for -infinity the clamped 0 × -infinity is NaN. A NaN input passes through both std::max and
    // std::min, because it is their first argument and comparisons with it are false.
    h[i] = std::min(std::max(x[i] + 3.0f, 0.0f), 6.0f) * x[i] / 6.0f;
    // -infinity gives exp(infinity) and so 0, while 3e38 gives exp of a huge negative number, 0,
    // and so 1.
    l[i] = 1.0f / (std::exp(-x[i]) + 1.0f);
  }
  EXPECT_TRUE(same_bits(relu(x), r));
  EXPECT_TRUE(same_bits(hard_swish(x), h));
  EXPECT_TRUE(same_bits(logistic(x), l));
}

// `true` forces the baseline kernels. Where the processor has no AVX2, both instances run the
// baseline.
INSTANTIATE_TEST_SUITE_P(Kernels, VectorLoops, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Baseline" : "Best"; });

// Every operator is held to the caps while it is prepared, whatever its operands' declared shapes:
// no operand here has values, so a check that came only after allocating or running would not hold.
TEST(GraphOps, EveryOperatorIsHeldToTheCaps) {
  // Shapes live as long as the steps prepared from them.
  std::vector<std::unique_ptr<Shape>> shapes;
  // Operands refer to their shapes, so each shape has its own allocation; a plain vector of shapes
  // would move them as it grew and leave earlier operands pointing at freed memory. No values are
  // given, as for an operand computed during the run.
  const auto operand = [&](Shape s) {
    shapes.push_back(std::make_unique<Shape>(std::move(s)));
    return ops::Operand{*shapes.back(), std::nullopt};
  };
  const auto windowed = [](OpKind kind, uint32_t stride) {
    GraphOp op = conv_op(ConvPadding::Same, stride);
    op.kind = kind;
    return op;
  };
  const auto conv = [&](Shape data, Shape kernel, Shape bias) {
    return ops::prepare_conv2d(windowed(OpKind::Conv2D, 1), operand(data), operand(kernel), operand(bias));
  };
  // `tall` stands for 4096 × 4096 × 2 = 2^25 values, though none are stored.
  const Shape picture{1, 256, 256, 3}, deep{1, 256, 256, 64}, tall{1, 4096, 4096, 2};
  // Preparation is wrapped in a function so that it happens inside the loop, under the case's
  // trace.
  struct Case {
    const char* what;
    std::function<Result<ops::StepPtr>()> prepare;
    const char* error;  // none: within the caps
  };
  const std::vector<Case> cases = {
      {"a kernel as large as the picture",
       [&] {
         // The result would be a mere 65,536 values, so the size check lets it through; the work,
         // 196,608 taps at each of those positions, is what stops it.
         return conv(picture, {1, 256, 256, 3}, {1});
       },
       "operator does too much work"},
      {"300 channels of the picture's size",
       [&] {
         // The reverse of the case above: one tap per output, but 65,536 × 300 = 19,660,800
         // results.
         return conv({1, 256, 256, 1}, {300, 1, 1, 1}, {300});
       },
       "operator result too large"},
      {"a kernel that repacks past the value cap",
       [&] {
         // One output value and 2^22 taps. Packed for eight lanes, the kernel of this single
         // output channel takes 2^25 values.
         return conv({1, 1, 1, 1}, {1, 4096, 1024, 1}, {1});
       },
       "operator result too large"},
      {"a convolution at the work cap",
       [&] {
         // 65,536 positions × 8 output channels × 8 × 8 × 8 taps is 2^28 multiply-adds. It
         // prepares, so the cap itself is still allowed.
         return conv({1, 256, 256, 8}, {8, 8, 8, 8}, {8});
       },
       nullptr},
      {"a depthwise window of 64 × 64",
       [&] {
         // 65,536 positions × 64 channels × 4,096 taps is 2^34, with a result of just 2^22 values.
         return ops::prepare_depthwise_conv2d(windowed(OpKind::DepthwiseConv2D, 1), operand(deep),
                                              operand({1, 64, 64, 64}), operand({64}));
       },
       "operator does too much work"},
      {"a pooling window of 128 × 128",
       [&] {
         // 129 × 129 windows × 64 channels × 16,384 values each is about 1.7 × 10^10. Valid
         // padding is set because pooling takes no other.
         GraphOp pool = windowed(OpKind::AveragePool2D, 1);
         pool.padding = ConvPadding::Valid;
         pool.filter_h = pool.filter_w = 128;
         return ops::prepare_average_pool2d(pool, operand(deep));
       },
       "operator does too much work"},
      {"a resize to 8192 × 8192",
       [&] {
         const std::vector<int32_t> size{8192, 8192};
         return ops::prepare_resize_bilinear(windowed(OpKind::ResizeBilinear, 1), operand(picture), size);
       },
       "operator result too large"},
      {"a transpose convolution to 8192 × 8192",
       [&] {
         // Each of the 4096 × 4096 input pixels fills a 2 × 2 block, making 2^26 values.
         return ops::prepare_transpose_conv_bias(windowed(OpKind::TransposeConvBias, 2), operand(tall),
                                                 operand({1, 2, 2, 2}), operand({1}));
       },
       "operator result too large"},
      {"an addition of 2^25 values",
       [&] {
         // The short operand is spread over the large one, so the result takes the size of `tall`.
         return ops::prepare_add(operand(tall), operand({1, 1, 1, 2}));
       },
       "operator result too large"},
      {"a Relu of 2^25 values", [&] { return ops::prepare_relu(operand(tall)); }, "operator result too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto step = c.prepare();
    if (!c.error) {
      ASSERT_TRUE(step) << step.error().message;
      // Reached by the convolution at the cap alone. Exact equality means that a change in how
      // work is counted shows up here.
      EXPECT_EQ((*step)->work(), ops::STEP_WORK_CAP);
    } else {
      ASSERT_FALSE(step);
      // Compares the whole error, its kind as well as its message.
      EXPECT_EQ(step.error(), core_error(CoreErrorKind::internal, c.error));
    }
  }
}

// A graph of one operator (input → Relu → output) as the executor sees it.
TfliteModel relu_graph() {
  TfliteModel m;
  // Tensor 0 is the input and tensor 1 the result; the graph reaches them by these indexes.
  m.shapes = {{1, 256, 256, 3}, {1, 256, 256, 3}};
  // The constant tables run parallel to the shapes, one entry per tensor, and an empty entry marks
  // a tensor that is not a constant. They must be resized together with the shapes.
  m.float_consts.resize(2);
  m.int_consts.resize(2);
  GraphOp op;
  op.kind = OpKind::Relu;
  op.inputs = {0};
  op.output = 1;
  m.ops = {op};
  m.output = 1;
  return m;
}

TEST(Graph, RunChecksItsInputAndCancels) {
  const TfliteModel m = relu_graph();
  std::vector<float> in(MODEL_INPUT_VALUES, -1.0f);
  in[7] = 2.0f;
  // An empty function for the cancel check means that the run can't be cancelled.
  auto r = run_graph(m, in, {});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)[7], 2.0f);
  EXPECT_EQ((*r)[6], 0.0f);
  EXPECT_EQ(run_graph(m, std::span(in).first(in.size() - 1), {}).error().message, "bad input length");
  int asked = 0;
  // Answers yes at the first question, which comes before the graph's one operator.
  auto c = run_graph(m, in, [&] { return ++asked == 1; });
  EXPECT_EQ(c.error(), core_error(CoreErrorKind::cancelled, "Cancelled"));

  TfliteModel wrong = m;
  // Relu still makes 196,608 values, while the tensor now declares 65,536.
  wrong.shapes[1] = {1, 256, 256, 1};
  EXPECT_EQ(run_graph(wrong, in, {}).error().message, "operator produced an unexpected tensor size");
  TfliteModel missing = m;
  // The operator reads the tensor it is itself to write, which nothing has made by then.
  missing.ops[0].inputs = {1};
  EXPECT_EQ(run_graph(missing, in, {}).error().message, "missing tensor");
  TfliteModel none = m;
  // With no operators, nothing produces tensor 1, the declared output.
  none.ops.clear();
  EXPECT_EQ(run_graph(none, in, {}).error().message, "no output");
  TfliteModel operands = m;
  // Relu takes one operand and is given two.
  operands.ops[0].inputs = {0, 0};
  EXPECT_FALSE(run_graph(operands, in, {}));
  // A batch of 0 holds no values, so a spatial operator's batch 0 is not there to read.
  TfliteModel empty_batch = m;
  empty_batch.shapes[0] = {0, 256, 256, 3};
  empty_batch.ops[0].kind = OpKind::AveragePool2D;
  EXPECT_EQ(run_graph(empty_batch, in, {}).error().message, "operand does not match its shape");
}

// input → Relu → … → Relu → output, `length` operators.
TfliteModel relu_chain(size_t length) {
  TfliteModel m;
  // Tensor i is read by operator i, which writes tensor i + 1, so a chain of `length` operators
  // needs length + 1 tensors.
  m.shapes.assign(length + 1, {1, 256, 256, 3});
  m.float_consts.resize(length + 1);
  m.int_consts.resize(length + 1);
  for (uint32_t i = 0; i < length; ++i) {
    GraphOp op;
    op.kind = OpKind::Relu;
    op.inputs = {i};
    op.output = i + 1;
    m.ops.push_back(op);
  }
  m.output = static_cast<uint32_t>(length);
  return m;
}

TEST(Graph, AFailureFoundWhilePreparingComesAtItsOperator) {
  TfliteModel m = relu_chain(3);
  m.ops[1].inputs = {3};  // not made yet
  const std::vector<float> in(MODEL_INPUT_VALUES, 1.0f);
  size_t asked = 0;
  EXPECT_EQ(run_graph(m, in,
                      [&] {
                        ++asked;
                        return false;
                      })
                .error()
                .message,
            "missing tensor");
  // Asked before operator 0, which runs, and before operator 1, whose stored failure then ends the
  // run.
  EXPECT_EQ(asked, 2u);
  asked = 0;
  // Cancelling at that same second question wins over the failure, because the question comes
  // first.
  EXPECT_EQ(run_graph(m, in, [&] { return ++asked == 2; }).error().kind, CoreErrorKind::cancelled);
}

TEST(Graph, ResultsShareBuffersOnceRead) {
  // Each result is read only by the next operator, so two buffers serve the whole chain.
  const TfliteModel m = relu_chain(5);
  // This form of shared_ptr points at `m` without owning it. `m` is declared before `g`, so it is
  // destroyed after it, as the steps need.
  const PreparedGraph g(std::shared_ptr<const TfliteModel>(std::shared_ptr<const TfliteModel>(), &m));
  // An operator needs its operand and its result at the same time, so two buffers is the least
  // possible; the input's own buffer is one of them and is written over once the first Relu has
  // read it.
  EXPECT_EQ(g.workspace_values(), 2 * MODEL_INPUT_VALUES);
  std::vector<float> in(MODEL_INPUT_VALUES);
  // Runs from -3 to 3, so a Relu skipped or a buffer mixed up would leave negative values.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 7) - 3.0f;
  auto r = g.run(in, {});
  ASSERT_TRUE(r);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ((*r)[i], std::max(in[i], 0.0f));
}

// Small models of the kind the model fuzz target finds, whose one Conv2D would run for a minute or
// ask for a result of 155 GB: each is refused at that operator, before anything is allocated or run
// for it. The same bytes are seeds of the fuzz target (fuzz-seeds/model_fuzz/, each file named as
// its case); LUMETO_WRITE_FUZZ_SEEDS=1 writes them again from these descriptions.
// The picture taken as its own kernel: one output channel whose 256 × 256 × 3 taps are each
// multiplied in eight lanes at all 65,536 positions, about 10^11 multiply-adds.
fbtest::ModelDesc conv_as_large_as_the_picture() {
  fbtest::ModelDesc m;
  m.inputs = {m.computed({1, 256, 256, 3})};
  m.outputs = {m.computed({1, 256, 256, 1})};
  const int32_t bias = m.floats({1}, {0.5f});
  // The picture's shape {1, 256, 256, 3} reads as a kernel with one output channel, so one tensor
  // can serve as both data and kernel.
  m.ops->push_back({m.code(3), {m.inputs[0], m.inputs[0], bias}, m.outputs, fbtest::conv_options(0), std::nullopt});
  return m;
}

// The picture's values read again as 196,608 one-tap kernels (and their biases) over the picture
// read as 256 × 768 grey values: a result of 256 × 768 × 196,608 values. A 1×1 convolution after it
// makes the graph's output.
fbtest::ModelDesc conv_with_a_huge_result() {
  fbtest::ModelDesc m;
  m.inputs = {m.computed({1, 256, 256, 3})};
  m.outputs = {m.computed({1, 256, 256, 1})};
  const uint32_t relu = m.code(19), conv = m.code(3);
  // Both shapes hold 196,608 values, as many as the picture, so a Relu can stand in for a reshape:
  // its result has the right count whatever shape the tensor declares.
  const int32_t grey = m.computed({1, 256, 768, 1}), kernels = m.computed({196608, 1, 1, 1});
  const int32_t huge = m.computed({1, 256, 768, 196608});
  m.ops->push_back({relu, {m.inputs[0]}, {grey}, std::nullopt, std::nullopt});
  m.ops->push_back({relu, {m.inputs[0]}, {kernels}, std::nullopt, std::nullopt});
  // `kernels` is also passed as the bias, since it holds one value for each of the 196,608 output
  // channels.
  m.ops->push_back({conv, {grey, kernels, kernels}, {huge}, fbtest::conv_options(1), std::nullopt});
  const int32_t k = m.floats({1, 1, 1, 3}, {0.25f, 0.5f, 0.25f}), b = m.floats({1}, {0.0f});
  // Gives the graph's output a producer, so that the refusal comes from the convolution before it
  // and not from a missing output.
  m.ops->push_back({conv, {m.inputs[0], k, b}, m.outputs, fbtest::conv_options(1), std::nullopt});
  return m;
}

TEST(Graph, HostileModelsAreRefusedAtTheirOperator) {
  struct Case {
    const char* seed;
    fbtest::ModelDesc (*make)();
    size_t refused_at;  // the operator
    const char* error;
  };
  const Case cases[] = {
      {"conv-as-large-as-the-picture", conv_as_large_as_the_picture, 0, "operator does too much work"},
      {"conv-with-a-huge-result", conv_with_a_huge_result, 2, "operator result too large"},
  };
  const std::string seeds = LUMETO_MODEL_FUZZ_SEEDS;
  // Any value of the variable turns writing on, even 0, because only its presence is looked at.
  const bool write = std::getenv("LUMETO_WRITE_FUZZ_SEEDS") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    const std::vector<uint8_t> bytes = c.make().build();
    const std::string path = seeds + "/" + c.seed;
    // Writing comes before reading, so a run that writes compares the new files with the bytes it
    // has just made.
    if (write)
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> seed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A seed file that can't be opened reads as empty and fails here.
    EXPECT_EQ(seed, bytes) << path << " is not what its description makes";
    EXPECT_LT(bytes.size(), 1024u);

    auto m = parse_tflite(bytes);
    ASSERT_TRUE(m) << m.error().message;
    const PreparedGraph g(std::make_shared<const TfliteModel>(std::move(*m)));
    // The values kept for the second model are the input and two Relu results, 196,608 values
    // each; the refused result of nearly 4 × 10^10 values must take no part in the layout.
    EXPECT_LT(g.workspace_values(), 4 * MODEL_INPUT_VALUES);
    size_t asked = 0;
    auto r = g.run(std::vector<float>(MODEL_INPUT_VALUES, 0.5f), [&] {
      ++asked;
      return false;
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), core_error(CoreErrorKind::internal, c.error));
    // One question before each operator up to and including the refused one, so its index plus
    // one.
    EXPECT_EQ(asked, c.refused_at + 1);
  }
}

// Six convolutions, each within its own cap, that together pass the graph's: refused before any runs.
TEST(Graph, AModelPastTheWorkCapRunsNothing) {
  TfliteModel m;
  m.shapes = {{1, 256, 256, 3}, {8, 11, 11, 3}, {8}};
  m.float_consts = {std::nullopt, std::vector<float>(8 * 11 * 11 * 3, 0.5f), std::vector<float>(8, 0.0f)};
  // Each convolution costs 65,536 positions × 8 channels × 363 taps = 190,316,544. Six come to
  // 1,141,899,264, past the cap of 1,073,741,824, and five to 951,582,720, under it. All read the
  // picture itself, not each other's results.
  for (uint32_t i = 0; i < 6; ++i) {
    GraphOp op = conv_op(ConvPadding::Same, 1);
    op.inputs = {0, 1, 2};
    // Taken before the push below, so it is the index the new shape is about to get. The shape and
    // its constant entry must be added together to keep the tables in step.
    op.output = static_cast<uint32_t>(m.shapes.size());
    m.shapes.push_back({1, 256, 256, 8});
    m.float_consts.emplace_back();
    m.ops.push_back(op);
  }
  m.int_consts.resize(m.shapes.size());
  m.output = m.ops.back().output;
  size_t asked = 0;
  auto r = run_graph(m, std::vector<float>(MODEL_INPUT_VALUES, 0.5f), [&] {
    ++asked;
    return false;
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), core_error(CoreErrorKind::internal, "model does too much work"));
  // The refusal comes even before the first cancel check.
  EXPECT_EQ(asked, 0u);
  // Five of them fit: the run gets as far as its first cancel check.
  m.ops.pop_back();
  // The output has to move to the fifth convolution, or nothing would produce it. Cancelling at
  // once then shows that the model was accepted without doing its work.
  m.output = m.ops.back().output;
  EXPECT_EQ(run_graph(m, std::vector<float>(MODEL_INPUT_VALUES, 0.5f), [] { return true; }).error().kind,
            CoreErrorKind::cancelled);
}

TEST(Graph, TheEmbeddedModelGivesProbabilities) {
  auto parsed = parse_tflite(embedded_model_file());
  ASSERT_TRUE(parsed);
  const PreparedGraph g(std::make_shared<const TfliteModel>(std::move(*parsed)));
  // About 5 MB, where keeping every result to the end would take 30.
  EXPECT_LT(g.workspace_values(), 1'500'000u);
  std::vector<float> in(MODEL_INPUT_VALUES);
  // A fixed pattern within 0 to 1, the range the picture values have in the test below.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 37) % 256) / 255.0f;
  size_t asked = 0;
  auto r = g.run(in, [&] {
    ++asked;
    return false;
  });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(asked, 136u);
  ASSERT_EQ(r->size(), 65536u);
  for (float v : *r) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;

  // Runs at the same time on one prepared graph each get their own workspace.
  std::vector<std::vector<float>> inputs(3, in), outputs(3);
  // Reverses the first 1000 × t values: none for thread 0, whose output must therefore equal the
  // earlier run, then 1000 and 2000. Different inputs make a workspace shared by mistake visible.
  for (size_t t = 0; t < inputs.size(); ++t) std::reverse(inputs[t].begin(), inputs[t].begin() + 1000 * t);
  std::vector<std::thread> threads;
  // `t` is captured by value because the loop goes on changing it. Each thread writes its own
  // element of a vector already at its full size, so the outputs need no lock.
  for (size_t t = 0; t < inputs.size(); ++t) threads.emplace_back([&, t] { outputs[t] = *g.run(inputs[t], {}); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(outputs[0], *r);
  // Runs the same inputs again one at a time, by then in workspaces used before, so values left
  // over from an earlier run would show as well.
  for (size_t t = 1; t < inputs.size(); ++t) EXPECT_EQ(outputs[t], *g.run(inputs[t], {}));
  // Guards the comparisons above: if the changed input gave the same output, they would prove
  // nothing.
  EXPECT_NE(outputs[1], outputs[0]);
}

// The reference was computed by a published TFLite runtime (LiteRT.js, XNNPack in WebAssembly) on
// the picture beside it; scripts/model-reference.mjs makes both again. The runtime sums in its
// own order and has its own exponential, so the two agree to within rounding, not bit for bit.
TEST(Graph, TheEmbeddedModelMatchesAPublishedRuntime) {
  const std::string dir = LUMETO_MODEL_FIXTURES;
  auto picture = open_image(LocalFs{}, dir + "/reference-input.png");
  ASSERT_TRUE(picture) << picture.error().message;
  const Image rgb = to_rgb8(std::move(picture->image));
  // Checked before the loop below, which takes the picture's length for granted.
  ASSERT_EQ(rgb.data.size(), MODEL_INPUT_VALUES);
  std::vector<float> in(MODEL_INPUT_VALUES);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(rgb.data[i]) / 255.0f;

  std::ifstream file(dir + "/reference-output.f32", std::ios::binary);
  std::vector<float> reference(256 * 256);
  // Reads the raw bytes straight into floats, so the file must be in the byte order of the machine
  // running the test.
  file.read(reinterpret_cast<char*>(reference.data()), std::streamsize(reference.size() * sizeof(float)));
  // A file that is too short fails the read, and one that is too long still has a byte to peek at,
  // so it must hold exactly 65,536 floats.
  ASSERT_TRUE(file && file.peek() == EOF);

  auto m = parse_tflite(embedded_model_file());
  ASSERT_TRUE(m);
  auto r = run_graph(*m, in, {});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), reference.size());
  float worst = 0.0f;
  for (size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::abs((*r)[i] - reference[i]));
  // The largest difference at any one pixel, not an average, so a single pixel that is far off
  // fails the test.
  EXPECT_LE(worst, 1e-4f);
  // The picture reaches well into the model's range, so the comparison means something.
  EXPECT_GT(*std::max_element(reference.begin(), reference.end()), 0.5f);
}

}  // namespace
}  // namespace lumeto

#include "core/model/graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "core/model/embedded_model_data.h"
#include "core/model/ops/ops.h"

namespace lumeto {
namespace {

using ops::Operand;
using Shape = std::vector<uint32_t>;

std::vector<float> iota(size_t n, float start = 0.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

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
  const std::vector<float> in(25, 1.0f), k(9, 1.0f), b{0.5f};
  auto r = ops::conv2d(conv_op(ConvPadding::Same, 1), Operand{in, in_shape}, Operand{k, k_shape}, Operand{b, b_shape});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 25u);
  EXPECT_EQ((*r)[0], 4.5f);
  EXPECT_EQ((*r)[2], 6.5f);
  EXPECT_EQ((*r)[12], 9.5f);

  // 3×3 stride 2 on 256×256: 128×128 with no leading padding; the last taps fall off the end.
  auto ax = ops::spatial_axis(ConvPadding::Same, 256, 3, 2, 1);
  ASSERT_TRUE(ax);
  EXPECT_EQ(ax->out, 128u);
  EXPECT_EQ(ax->pad, 0);
  const Shape big{1, 256, 256, 1};
  const std::vector<float> ones(256 * 256, 1.0f);
  auto s2 = ops::conv2d(conv_op(ConvPadding::Same, 2), Operand{ones, big}, Operand{k, k_shape}, Operand{b, b_shape});
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2->size(), 128u * 128u);
  EXPECT_EQ((*s2)[0], 9.5f);           // rows and columns 0..2
  EXPECT_EQ((*s2)[128 * 128 - 1], 4.5f);  // rows and columns 254, 255 (256 skipped)

  EXPECT_EQ(ops::spatial_axis(ConvPadding::Valid, 2, 3, 1, 1).error().message, "kernel larger than input");
  EXPECT_EQ(ops::spatial_axis(ConvPadding::Same, 8, 3, 0, 1).error().message, "bad stride/kernel");
  EXPECT_EQ(ops::spatial_axis(ConvPadding::Same, 8, 0, 1, 1).error().message, "bad stride/kernel");
  const std::vector<float> b2{0.0f, 0.0f};
  EXPECT_EQ(ops::conv2d(conv_op(ConvPadding::Same, 1), Operand{in, in_shape}, Operand{k, k_shape}, Operand{b2, Shape{2}})
                .error().message,
            "conv shape mismatch");
}

TEST(GraphOps, DepthwiseAndDilatedConvolution) {
  // Depthwise: each channel its own 1×1 factor.
  const Shape s{1, 2, 2, 2}, ks{1, 1, 1, 2}, bs{2};
  const auto in = iota(8);
  const std::vector<float> k{2.0f, -1.0f}, b{1.0f, 0.0f};
  GraphOp dw = conv_op(ConvPadding::Valid, 1);
  dw.kind = OpKind::DepthwiseConv2D;
  auto r = ops::depthwise_conv2d(dw, Operand{in, s}, Operand{k, ks}, Operand{b, bs});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<float>{1, -1, 5, -3, 9, -5, 13, -7}));
  dw.depth_multiplier = 2;
  EXPECT_EQ(ops::depthwise_conv2d(dw, Operand{in, s}, Operand{k, ks}, Operand{b, bs}).error().message,
            "depthwise shape mismatch");

  // Conv2D with dilation 2: a 2×2 kernel spanning 3×3, VALID on 3×3 gives the four corners.
  const Shape cs{1, 3, 3, 1}, cks{1, 2, 2, 1};
  const auto cin = iota(9);
  const std::vector<float> ck(4, 1.0f), cb{0.0f};
  GraphOp c = conv_op(ConvPadding::Valid, 1);
  c.dilation_h = c.dilation_w = 2;
  auto d = ops::conv2d(c, Operand{cin, cs}, Operand{ck, cks}, Operand{cb, Shape{1}});
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, std::vector<float>{0 + 2 + 6 + 8});
}

TEST(GraphOps, AveragePoolTakesChannelMeans) {
  const Shape s{1, 64, 64, 16};
  std::vector<float> in(64 * 64 * 16);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 16) + static_cast<float>(i % 7) * 0.25f;
  GraphOp op;
  op.kind = OpKind::AveragePool2D;
  op.padding = ConvPadding::Valid;
  op.stride_h = op.stride_w = op.filter_h = op.filter_w = 64;
  auto r = ops::average_pool2d(op, Operand{in, s});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 16u);
  for (size_t c = 0; c < 16; ++c) {
    float sum = 0.0f;
    for (size_t p = 0; p < 4096; ++p) sum += in[p * 16 + c];
    EXPECT_EQ((*r)[c], sum * (1.0f / 4096.0f));
  }
  op.padding = ConvPadding::Same;
  EXPECT_EQ(ops::average_pool2d(op, Operand{in, s}).error().message, "only VALID average pooling is implemented");
  op.padding = ConvPadding::Valid;
  op.filter_w = 65;
  EXPECT_EQ(ops::average_pool2d(op, Operand{in, s}).error().message, "kernel larger than input");
  op.stride_h = 0;
  EXPECT_EQ(ops::average_pool2d(op, Operand{in, s}).error().message, "bad stride/kernel");
}

TEST(GraphOps, BroadcastingHasOnePattern) {
  const Shape big{1, 64, 64, 16}, vec{1, 1, 1, 16};
  const auto a = iota(64 * 64 * 16);
  const auto f = iota(16, 1.0f);
  auto m1 = ops::mul(Operand{a, big}, Operand{f, vec});
  auto m2 = ops::mul(Operand{f, vec}, Operand{a, big});
  ASSERT_TRUE(m1 && m2);
  EXPECT_EQ(*m1, *m2);
  EXPECT_EQ((*m1)[16 * 5 + 3], a[16 * 5 + 3] * 4.0f);
  auto same = ops::add(Operand{f, vec}, Operand{f, vec});
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)[15], 32.0f);

  const Shape col{1, 64, 1, 16}, flat{16}, scalar{}, one{1};
  const auto c = iota(64 * 16);
  EXPECT_EQ(ops::add(Operand{a, big}, Operand{c, col}).error().message, "unsupported broadcast");
  EXPECT_EQ(ops::add(Operand{f, vec}, Operand{f, flat}).error().message, "unsupported broadcast");
  const std::vector<float> x{1.0f};
  EXPECT_EQ(ops::add(Operand{x, scalar}, Operand{x, one}).error().message, "bad rank");
}

TEST(GraphOps, ElementwiseEdges) {
  const std::vector<float> x{NAN, -3.0f, -4.0f, 3.0f, 4.0f, 0.0f};
  const auto r = ops::relu(x);
  EXPECT_EQ(r[0], 0.0f);
  const auto h = ops::hard_swish(x);
  EXPECT_TRUE(h[1] == 0.0f && std::signbit(h[1]));
  EXPECT_TRUE(h[2] == 0.0f && std::signbit(h[2]));
  EXPECT_EQ(h[3], 3.0f);
  EXPECT_EQ(h[4], 4.0f);
  EXPECT_EQ(ops::logistic(x)[5], 0.5f);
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
  auto r = ops::resize_bilinear(op, Operand{in, s}, size);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0], 0.0f);
  EXPECT_EQ((*r)[64], 25.0f);
  EXPECT_EQ((*r)[64 * 63], 3100.0f);

  // Align corners, 2 → 3: scale 0.5, output 2 lands on input 1.
  const Shape t{1, 2, 2, 1};
  const std::vector<float> v{0.0f, 10.0f, 20.0f, 30.0f};
  GraphOp ac;
  ac.kind = OpKind::ResizeBilinear;
  ac.align_corners = true;
  const std::vector<int32_t> three{3, 3};
  auto a = ops::resize_bilinear(ac, Operand{v, t}, three);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (std::vector<float>{0, 5, 10, 10, 15, 20, 20, 25, 30}));
  const std::vector<int32_t> zero{0, 3}, negative{-2, 3};
  EXPECT_EQ(ops::resize_bilinear(ac, Operand{v, t}, zero).error().message, "bad resize size");
  EXPECT_EQ(ops::resize_bilinear(ac, Operand{v, t}, negative).error().message, "bad resize size");
}

TEST(GraphOps, TransposeConvolutionFillsEachOutputOnce) {
  const Shape s{1, 128, 128, 16}, ks{1, 2, 2, 16}, bs{1};
  const std::vector<float> in(128 * 128 * 16, 1.0f), b{0.5f};
  std::vector<float> k(64);
  for (size_t i = 0; i < 64; ++i) k[i] = static_cast<float>(i / 16);  // tap t holds t in every channel
  GraphOp op;
  op.kind = OpKind::TransposeConvBias;
  op.stride_h = op.stride_w = 2;
  auto r = ops::transpose_conv_bias(op, Operand{in, s}, Operand{k, ks}, Operand{b, bs});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 256u * 256u);
  EXPECT_EQ((*r)[0], 0.5f);
  EXPECT_EQ((*r)[1], 16.5f);
  EXPECT_EQ((*r)[256], 32.5f);
  EXPECT_EQ((*r)[257], 48.5f);
  const std::vector<float> b2{0.0f, 0.0f};
  EXPECT_EQ(ops::transpose_conv_bias(op, Operand{in, s}, Operand{k, ks}, Operand{b2, Shape{2}}).error().message,
            "transpose-conv shape mismatch");
}

// A graph of one operator (input → Relu → output) as the executor sees it.
TfliteModel relu_graph() {
  TfliteModel m;
  m.shapes = {{1, 256, 256, 3}, {1, 256, 256, 3}};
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
  auto r = run_graph(m, in, {});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)[7], 2.0f);
  EXPECT_EQ((*r)[6], 0.0f);
  EXPECT_EQ(run_graph(m, std::span(in).first(in.size() - 1), {}).error().message, "bad input length");
  int asked = 0;
  auto c = run_graph(m, in, [&] { return ++asked == 1; });
  EXPECT_EQ(c.error(), core_error(CoreErrorKind::cancelled, "Cancelled"));

  TfliteModel wrong = m;
  wrong.shapes[1] = {1, 256, 256, 1};
  EXPECT_EQ(run_graph(wrong, in, {}).error().message, "operator produced an unexpected tensor size");
  TfliteModel missing = m;
  missing.ops[0].inputs = {1};
  EXPECT_EQ(run_graph(missing, in, {}).error().message, "missing tensor");
  TfliteModel none = m;
  none.ops.clear();
  EXPECT_EQ(run_graph(none, in, {}).error().message, "no output");
  TfliteModel operands = m;
  operands.ops[0].inputs = {0, 0};
  EXPECT_FALSE(run_graph(operands, in, {}));
}

TEST(Graph, TheEmbeddedModelGivesProbabilities) {
  auto m = parse_tflite(embedded_model_file());
  ASSERT_TRUE(m);
  std::vector<float> in(MODEL_INPUT_VALUES);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 37) % 256) / 255.0f;
  size_t asked = 0;
  auto r = run_graph(*m, in, [&] { ++asked; return false; });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(asked, 136u);
  ASSERT_EQ(r->size(), 65536u);
  for (float v : *r) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
}

}  // namespace
}  // namespace lumeto

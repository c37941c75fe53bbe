/*
 * Tests parse_tflite and widen_half with model files built in memory, with damaged byte strings
 * and with the embedded model. The graph tests start from valid_model, alter its ModelDesc, then
 * call build() to get the bytes that are parsed. Tensor indices follow creation order, so 0 is the
 * picture, 1 the mask, 2 the kernel and 3 the bias. Many cases use these numbers directly, and
 * reordering the calls in valid_model would change what they test. Failures are compared by their
 * full message through error_of, so a changed text in the reader also needs a change here.
 */
#include "core/model/tflite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/model/embedded_model_data.h"
#include "core/testing/tflite_builder.h"

namespace lumeto {
namespace {

using fbtest::conv_options;
using fbtest::ModelDesc;
using fbtest::OpDesc;

// Lays out 32-bit words least significant byte first, the layout the transpose convolution's
// custom options use: le32({2}) gives 02 00 00 00.
std::vector<uint8_t> le32(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

// The smallest graph the reader accepts: a 1×1 convolution from the picture to the mask.
ModelDesc valid_model() {
  // Picture and mask keep the 256×256 size with 3 and 1 channels; the failure cases show that
  // another channel count or rank is refused.
  ModelDesc m;
  m.inputs = {m.computed({1, 256, 256, 3})};
  m.outputs = {m.computed({1, 256, 256, 1})};
  const int32_t k = m.floats({1, 1, 1, 3}, {0.25f, 0.5f, 0.25f});
  const int32_t b = m.floats({1}, {0.125f});
  m.ops->push_back(OpDesc{m.code(3), {m.inputs[0], k, b}, m.outputs, conv_options(), std::nullopt});
  return m;
}

// Returns the message for a case to compare. A model that parses by mistake gives "(parsed)",
// which matches no expected text, so the comparison fails instead of reading an error that is not
// there. The kind is checked with EXPECT, so the message is still returned when the kind is wrong.
std::string error_of(const std::vector<uint8_t>& bytes) {
  auto r = parse_tflite(bytes);
  if (r) return "(parsed)";
  EXPECT_EQ(r.error().kind, CoreErrorKind::internal);
  return r.error().message;
}

TEST(Tflite, ReadsTheSmallestGraph) {
  auto m = parse_tflite(valid_model().build());
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->shapes.size(), 4u);
  EXPECT_EQ(m->input, 0u);
  EXPECT_EQ(m->output, 1u);
  ASSERT_EQ(m->ops.size(), 1u);
  const GraphOp& op = m->ops[0];
  EXPECT_EQ(op.kind, OpKind::Conv2D);
  // Picture, kernel and bias, in operand order; index 1 is skipped because that tensor is the mask
  // the convolution writes.
  EXPECT_EQ(op.inputs, (std::vector<uint32_t>{0, 2, 3}));
  EXPECT_EQ(op.padding, ConvPadding::Valid);
  EXPECT_EQ(op.dilation_h, 1u);
  EXPECT_EQ(*m->float_consts[2], (std::vector<float>{0.25f, 0.5f, 0.25f}));
  EXPECT_FALSE(m->float_consts[0]);
}

// Each case changes a fresh valid model and expects one exact message. The numbers given to
// scalar() are field positions in the operator's own options table, so the fused activation is
// field 3 for the convolution, 0 for ADD (code 0) and 5 for AVERAGE_POOL_2D (code 1). A change
// that breaks two rules would test whichever the reader checks first, so keep each one to a single
// fault.
TEST(Tflite, EveryFailureHasItsText) {
  using Mutate = std::function<void(ModelDesc&)>;
  // Looks the operator up when called, so after add_op it gives the added operator and no longer
  // the convolution.
  auto last_op = [](ModelDesc& m) -> OpDesc& { return m.ops->back(); };
  auto add_op = [](ModelDesc& m, int32_t code, fbtest::Node options) {
    // An extra operator on the input whose result nothing reads.
    const int32_t out = m.computed({1, 256, 256, 3});
    m.ops->push_back(OpDesc{m.code(code), {m.inputs[0], m.inputs[0]}, {out}, std::move(options), std::nullopt});
  };
  // Code 32 is a custom operator, recognised by its name. Its settings travel as raw bytes in the
  // last field of OpDesc, not in an options table, hence the nullopt before them.
  auto transpose = [](ModelDesc& m, std::optional<std::vector<uint8_t>> custom) {
    const int32_t out = m.computed({1, 512, 512, 1});
    m.ops->push_back(
        OpDesc{m.code(32, "Convolution2DTransposeBias"), {m.inputs[0]}, {out}, std::nullopt, std::move(custom)});
  };
  const std::vector<std::pair<std::string, Mutate>> cases = {
      {"tflite: no operator codes", [](ModelDesc& m) { m.codes.reset(); }},
      {"tflite: custom op without name", [](ModelDesc& m) { m.code(32); }},
      {"tflite: unsupported custom operator", [](ModelDesc& m) { m.code(32, "Convolution2DTransposeBiaz"); }},
      {"tflite: no buffers", [](ModelDesc& m) { m.buffers.reset(); }},
      {"tflite: no subgraphs", [](ModelDesc& m) { m.subgraphs = -1; }},
      {"tflite: expected exactly one subgraph", [](ModelDesc& m) { m.subgraphs = 2; }},
      {"tflite: expected exactly one subgraph", [](ModelDesc& m) { m.subgraphs = 0; }},
      {"tflite: no tensors", [](ModelDesc& m) { m.tensors.reset(); }},
      {"tflite: quantized tensors are not supported",
       [](ModelDesc& m) {
         (*m.tensors)[2].quantization = fbtest::table().child(2, fbtest::scalars(std::vector<float>{0.5f}));
       }},
      {"tflite: bad buffer index", [](ModelDesc& m) { (*m.tensors)[2].buffer = 99; }},
      {"tflite: f32 buffer size mismatch", [](ModelDesc& m) { (*m.buffers)[1] = std::vector<uint8_t>{}; }},
      {"tflite: f16 buffer size mismatch", [](ModelDesc& m) { (*m.tensors)[2].type = 1; }},
      {"tflite: i32 buffer size mismatch",
       [](ModelDesc& m) {
         // Shape {2} of type 2 (int32) needs 8 bytes and gets 4.
         m.constant({2}, 2, {1, 0, 0, 0});
       }},
      {"tflite: unsupported tensor type", [](ModelDesc& m) { (*m.tensors)[2].type = 3; }},
      {"tflite: expected one input and one output", [](ModelDesc& m) { m.outputs.push_back(1); }},
      {"tflite: expected one input and one output", [](ModelDesc& m) { m.inputs.clear(); }},
      {"tflite: no operators", [](ModelDesc& m) { m.ops.reset(); }},
      {"tflite: bad opcode index", [&](ModelDesc& m) { last_op(m).opcode = 7; }},
      {"tflite: operators with several outputs are not supported",
       [&](ModelDesc& m) {
         last_op(m).outputs = {1, 1};
       }},
      {"tflite: operators with several outputs are not supported", [&](ModelDesc& m) { last_op(m).outputs = {}; }},
      {"tflite: optional inputs are not supported", [&](ModelDesc& m) { last_op(m).outputs = {-1}; }},
      {"tflite: optional inputs are not supported", [&](ModelDesc& m) { last_op(m).inputs[2] = -1; }},
      {"tflite: missing operator options", [&](ModelDesc& m) { last_op(m).options.reset(); }},
      {"tflite: fused activations are not supported", [&](ModelDesc& m) { last_op(m).options->scalar<uint8_t>(3, 1); }},
      {"tflite: unsupported padding", [&](ModelDesc& m) { last_op(m).options = conv_options(2); }},
      {"tflite: dilated depthwise conv is not supported",
       [&](ModelDesc& m) { add_op(m, 4, conv_options().scalar<int32_t>(6, 2)); }},
      {"tflite: fused activations are not supported",
       [&](ModelDesc& m) { add_op(m, 0, fbtest::table().scalar<uint8_t>(0, 1)); }},
      {"tflite: fused activations are not supported",
       [&](ModelDesc& m) { add_op(m, 1, conv_options().scalar<uint8_t>(5, 3)); }},
      {"tflite: custom options missing", [&](ModelDesc& m) { transpose(m, std::nullopt); }},
      {"tflite: unexpected custom options",
       [&](ModelDesc& m) {
         // Two words are 8 bytes, where the accepted form in CustomOperatorAndCodeForms has three
         // words, or 12 bytes.
         transpose(m, le32({0, 2}));
       }},
      {"tflite: unsupported transpose-conv stride",
       [&](ModelDesc& m) {
         // The right length, but the strides are 2 and 1, and the accepted form has 2 and 2.
         transpose(m, le32({0, 2, 1}));
       }},
      {"tflite: DEQUANTIZE of a non-constant tensor",
       [&](ModelDesc& m) {
         // Tensor 0 is the picture, known only when the model runs, so there is no constant to
         // widen.
         m.ops->insert(m.ops->begin(), OpDesc{m.code(6), {m.inputs[0]}, {m.computed({3})}, {}, {}});
       }},
      {"tflite: unsupported operator code 150",
       [&](ModelDesc& m) {
         // Adds the code entry by hand because its two code fields differ: 127 in the old one and
         // 150 in the new. add_op then appends an entry for ADD, which leaves this one second from
         // the end, hence size() - 2 below.
         m.codes->push_back({127, 150, std::nullopt});
         add_op(m, 0, fbtest::table());
         last_op(m).opcode = static_cast<uint32_t>(m.codes->size() - 2);
       }},
      {"tflite: bad input", [](ModelDesc& m) { m.inputs = {-1}; }},
      {"tflite: bad input", [](ModelDesc& m) { m.inputs = {40}; }},
      {"tflite: bad output", [](ModelDesc& m) { m.outputs = {-2}; }},
      {"tflite: unexpected model input/output shape", [](ModelDesc& m) { (*m.tensors)[0].shape[3] = 4; }},
      {"tflite: unexpected model input/output shape",
       [](ModelDesc& m) {
         (*m.tensors)[1].shape = {256, 256};
       }},
      {"tflite: graph is not in execution order",
       [&](ModelDesc& m) {
         // The new tensor is neither the graph input nor a constant, and no operator writes it, so
         // the convolution would read a value that never exists.
         last_op(m).inputs[0] = m.computed({1, 256, 256, 3});
       }},
      {"tflite: graph is not in execution order", [&](ModelDesc& m) { last_op(m).inputs[1] = 77; }},
      {"tflite: graph is not in execution order", [&](ModelDesc& m) { last_op(m).outputs = {77}; }},
      {"tflite: output is never produced", [&](ModelDesc& m) { last_op(m).outputs = {m.computed({1})}; }},
  };
  // The model is rebuilt for each case, so no mutation carries over into the next.
  for (const auto& [text, mutate] : cases) {
    ModelDesc m = valid_model();
    mutate(m);
    EXPECT_EQ(error_of(m.build()), text);
  }
}

TEST(Tflite, BytesOutsideTheBufferAreRefused) {
  EXPECT_EQ(error_of({}), "not a TFLite flatbuffer");
  EXPECT_EQ(error_of({8, 0, 0, 0, 'T', 'F', 'L'}), "not a TFLite flatbuffer");
  EXPECT_EQ(error_of({8, 0, 0, 0, 'T', 'F', 'L', '2', 0, 0, 0, 0}), "not a TFLite flatbuffer");
  // The identifier is right, but the root offset 200 points far past these 8 bytes.
  EXPECT_EQ(error_of({200, 0, 0, 0, 'T', 'F', 'L', '3'}), "tflite: read past end");
  // A root whose vtable offset points before the buffer, and one whose vtable lies past its end.
  EXPECT_EQ(error_of({8, 0, 0, 0, 'T', 'F', 'L', '3', 100, 0, 0, 0}), "tflite: read past end");
  // The vtable lies at the root position minus a signed offset. With the root at 8, the offset 100
  // above gives -92, before the buffer; 0xFFFFFFF0 here is -16 and gives 24, past the 12 bytes.
  EXPECT_EQ(error_of({8, 0, 0, 0, 'T', 'F', 'L', '3', 0xF0, 0xFF, 0xFF, 0xFF}), "tflite: read past end");

  // Every cut of a valid model fails cleanly: no prefix is a model, none reads past its end.
  const auto whole = valid_model().build();
  // Stops one byte short of the full size, because the whole buffer does parse.
  for (size_t len = 0; len < whole.size(); ++len) {
    auto r = parse_tflite(std::span(whole.data(), len));
    EXPECT_FALSE(r) << len;
  }
  // A vector count larger than the bytes left is refused before anything is allocated.
  auto huge = whole;
  // Starts at 8 to keep the root offset and the identifier intact, so parsing gets past them. Each
  // round damages one word in a new copy by setting its high byte: a count of 3 becomes
  // 0x7F000003, over two thousand million. The result is ignored because some words, such as
  // constant data, may change without making the model invalid; the test is that the call returns.
  for (size_t at = 8; at + 4 <= huge.size(); at += 4) {
    auto damaged = huge;
    damaged[at + 3] = 0x7F;
    (void)parse_tflite(damaged);
  }
}

TEST(Tflite, CustomOperatorAndCodeForms) {
  ModelDesc m = valid_model();
  // Padding word 7 is ignored; the strides are 2.
  const int32_t out = m.computed({1, 512, 512, 1});
  m.ops->push_back(
      OpDesc{m.code(32, "Convolution2DTransposeBias"), {m.inputs[0]}, {out}, std::nullopt, le32({7, 2, 2})});
  // deprecated_builtin_code 4 with builtin_code 0 is DEPTHWISE_CONV_2D.
  m.codes->push_back({4, 0, std::nullopt});
  // Names the code entry by position, since the entry was pushed by hand just above. Option field
  // 3 is the depth multiplier here, not the fused activation it is for Conv2D.
  m.ops->push_back(OpDesc{static_cast<uint32_t>(m.codes->size() - 1),
                          {m.inputs[0], 2, 3},
                          {m.computed({1, 256, 256, 3})},
                          conv_options().scalar<int32_t>(3, 1),
                          std::nullopt});
  // Conv2D with dilation 2, ADD and MUL without options, a code no operator uses.
  m.ops->push_back(OpDesc{m.code(3),
                          {m.inputs[0], 2, 3},
                          {m.computed({1, 256, 256, 1})},
                          conv_options().scalar<int32_t>(4, 2).scalar<int32_t>(5, 2),
                          std::nullopt});
  m.ops->push_back(OpDesc{m.code(0), {0, 0}, {m.computed({1, 256, 256, 3})}, std::nullopt, std::nullopt});
  m.ops->push_back(OpDesc{m.code(18), {0, 0}, {m.computed({1, 256, 256, 3})}, std::nullopt, std::nullopt});
  // The failure table shows code 150 refused when an operator uses it; merely listing it must not
  // fail the parse.
  m.code(150);
  // A UINT8 tensor without data is accepted; a shape [0] constant holds one element.
  m.tensors->push_back({{4}, 3, 0, std::nullopt});
  // Must stay the last tensor added, because the check on shapes.back() below expects its shape.
  m.floats({0}, {9.0f});
  auto r = parse_tflite(m.build());
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->ops.size(), 6u);
  EXPECT_EQ(r->ops[1].kind, OpKind::TransposeConvBias);
  EXPECT_EQ(r->ops[1].stride_h, 2u);
  EXPECT_EQ(r->ops[2].kind, OpKind::DepthwiseConv2D);
  EXPECT_EQ(r->ops[3].dilation_w, 2u);
  EXPECT_EQ(r->ops[4].kind, OpKind::Add);
  EXPECT_EQ(r->shapes.back(), std::vector<uint32_t>{0});
}

// The constant holds three halves, low byte first: 0x3C00 is 1, 0xBC00 is -1 and 0x0001 is the
// smallest subnormal, 2^-24. DEQUANTIZE goes in front of the convolution that reads its result,
// and after parsing just the convolution is left, with the widened values stored under the
// kernel's own index.
TEST(Tflite, DequantizeCopiesTheWidenedConstant) {
  ModelDesc m = valid_model();
  // The kernel becomes the DEQUANTIZE result of a float16 constant.
  const int32_t half = m.constant({1, 1, 1, 3}, 1, {0x00, 0x3C, 0x00, 0xBC, 0x01, 0x00});
  const int32_t kernel = m.computed({1, 1, 1, 3});
  m.ops->insert(m.ops->begin(), OpDesc{m.code(6), {half}, {kernel}, std::nullopt, std::nullopt});
  m.ops->back().inputs[1] = kernel;
  auto r = parse_tflite(m.build());
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->ops.size(), 1u);
  EXPECT_EQ(*r->float_consts[static_cast<size_t>(kernel)], (std::vector<float>{1.0f, -1.0f, std::ldexp(1.0f, -24)}));
}

TEST(Tflite, HalfWideningIsExactForAllValues) {
  for (uint32_t h = 0; h < 65536; ++h) {
    const float f = widen_half(static_cast<uint16_t>(h));
    const uint32_t exp = (h >> 10) & 0x1F, mant = h & 0x3FF;
    const bool neg = (h & 0x8000) != 0;
    // A NaN equals nothing, itself included, so its bits are compared. The 10-bit payload moves up
    // 13 places into the 23-bit field: 0x7E00 becomes 0x7FC00000.
    if (exp == 0x1F && mant != 0) {
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      ASSERT_EQ(bits, ((h & 0x8000u) << 16) | 0x7F800000u | (mant << 13)) << h;
      continue;
    }
    // The expected value is worked out in double, which holds every half exactly. Exponent 0 means
    // mant × 2^-24 without the implicit leading 1; otherwise 0x3E00, with exponent 15 and mantissa
    // 512, gives 1.5 × 2^0.
    double want = exp == 0x1F ? INFINITY
                  : exp == 0  ? std::ldexp(double(mant), -24)
                              : std::ldexp(1.0 + mant / 1024.0, int(exp) - 15);
    if (neg) want = -want;
    ASSERT_EQ(double(f), want) << h;
    // Zero and minus zero compare equal, so the sign of 0x8000 would go unchecked without this.
    ASSERT_EQ(std::signbit(f), neg) << h;
  }
  EXPECT_EQ(widen_half(0x3C00), 1.0f);
  EXPECT_EQ(widen_half(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(widen_half(0x7C00), INFINITY);
  EXPECT_EQ(widen_half(0xFC00), -INFINITY);
}

TEST(Tflite, TheEmbeddedModelHasTheKnownGraph) {
  auto m = parse_tflite(embedded_model_file());
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->shapes.size(), 360u);
  EXPECT_EQ(m->ops.size(), 136u);
  EXPECT_EQ(m->input, 0u);
  EXPECT_EQ(m->output, 249u);
  size_t folded = 0;
  // Counts the tensors that have a float constant, whether stored as float32 or widened from
  // float16; has_value() adds 1 or 0.
  for (size_t i = 0; i < m->shapes.size(); ++i) folded += m->float_consts[i].has_value();
  EXPECT_GT(folded, 110u);
}

}  // namespace
}  // namespace lumeto

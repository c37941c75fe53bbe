#pragma once
// The operators of the graph executor, one per source file, each a pure function from its operands
// to a freshly allocated result in float32 (every product rounded before it is added: the build
// forbids contraction). Operand shapes are the model's declared shapes, and the executor has
// already checked that each operand holds at least as many values as its shape needs and has the
// rank the operator reads, so an operator indexes only inside its operands. Failures are CoreErrors
// of kind internal. Any thread may call them; they keep no state.
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/error.h"
#include "core/model/tflite.h"

namespace lumeto::ops {

struct Operand {
  std::span<const float> values;
  const std::vector<uint32_t>& shape;
};

using Values = std::vector<float>;

// The element count of a declared shape (1 for an empty shape), or nullopt beyond 2^62.
std::optional<uint64_t> shape_count(const std::vector<uint32_t>& shape);

// Output extent and leading padding of one spatial axis (shared by the convolutions).
struct Axis {
  uint32_t out = 0;
  int64_t pad = 0;
};
Result<Axis> spatial_axis(ConvPadding padding, uint32_t in, uint32_t kernel, uint32_t stride, uint32_t dilation);

CoreError op_error(const char* message);

Result<Values> conv2d(const GraphOp& op, const Operand& data, const Operand& kernel, const Operand& bias);
Result<Values> depthwise_conv2d(const GraphOp& op, const Operand& data, const Operand& kernel, const Operand& bias);
Result<Values> average_pool2d(const GraphOp& op, const Operand& data);
Result<Values> add(const Operand& a, const Operand& b);
Result<Values> mul(const Operand& a, const Operand& b);
Values relu(std::span<const float> x);
Values hard_swish(std::span<const float> x);
Values logistic(std::span<const float> x);
Result<Values> resize_bilinear(const GraphOp& op, const Operand& data, std::span<const int32_t> size);
Result<Values> transpose_conv_bias(const GraphOp& op, const Operand& data, const Operand& kernel, const Operand& bias);

// Add and Mul: equal shapes element by element, or the one per-channel broadcast.
template <class F>
Result<Values> binary(const Operand& a, const Operand& b, F f);

}  // namespace lumeto::ops

#include "core/model/ops/binary.inl"

#include "core/model/graph.h"

#include <optional>

#include "core/model/ops/ops.h"

namespace lumeto {

namespace {

using ops::Operand;
using ops::Values;

// The operand count and the ranks an operator reads (0: any rank); the embedded model always
// matches, anything else is refused before an operator could index past its operands.
struct Arity {
  size_t operands;
  size_t rank0, rank1;
};

Arity arity(OpKind kind) {
  switch (kind) {
    case OpKind::Conv2D:
    case OpKind::DepthwiseConv2D:
    case OpKind::TransposeConvBias: return {3, 4, 4};
    case OpKind::AveragePool2D: return {1, 4, 0};
    case OpKind::Add:
    case OpKind::Mul: return {2, 0, 0};
    case OpKind::ResizeBilinear: return {2, 4, 0};
    case OpKind::Relu:
    case OpKind::HardSwish:
    case OpKind::Logistic: return {1, 0, 0};
  }
  return {0, 0, 0};
}

class Run {
 public:
  explicit Run(const TfliteModel& m) : m_(m), slots_(m.shapes.size()) {}

  void set(uint32_t index, Values v) { slots_[index] = std::move(v); }

  // Operand `index` as values (a computed value first, else the float constant), checked to hold
  // as many values as its declared shape needs.
  Result<Operand> operand(uint32_t index) const {
    if (index >= slots_.size()) return ops::op_error("missing tensor");
    std::span<const float> values;
    if (slots_[index]) values = *slots_[index];
    else if (m_.float_consts[index]) values = *m_.float_consts[index];
    else return ops::op_error("missing tensor");
    const auto need = ops::shape_count(m_.shapes[index]);
    if (!need || values.size() < *need) return ops::op_error("operand does not match its shape");
    return Operand{values, m_.shapes[index]};
  }

  Result<Values> compute(const GraphOp& op) const {
    const Arity a = arity(op.kind);
    if (op.inputs.size() != a.operands) return ops::op_error("unexpected operand count");
    std::vector<Operand> in;
    for (size_t i = 0; i < op.inputs.size(); ++i) {
      if (op.kind == OpKind::ResizeBilinear && i == 1) break;
      auto o = operand(op.inputs[i]);
      if (!o) return o.error();
      const size_t rank = i == 0 ? a.rank0 : i == 1 ? a.rank1 : 0;
      if (rank != 0 && o->shape.size() != rank) return ops::op_error("unexpected operand rank");
      in.push_back(*o);
    }
    switch (op.kind) {
      case OpKind::Conv2D: return ops::conv2d(op, in[0], in[1], in[2]);
      case OpKind::DepthwiseConv2D: return ops::depthwise_conv2d(op, in[0], in[1], in[2]);
      case OpKind::TransposeConvBias: return ops::transpose_conv_bias(op, in[0], in[1], in[2]);
      case OpKind::AveragePool2D: return ops::average_pool2d(op, in[0]);
      case OpKind::Add: return ops::add(in[0], in[1]);
      case OpKind::Mul: return ops::mul(in[0], in[1]);
      case OpKind::Relu: return ops::relu(in[0].values);
      case OpKind::HardSwish: return ops::hard_swish(in[0].values);
      case OpKind::Logistic: return ops::logistic(in[0].values);
      case OpKind::ResizeBilinear: {
        const uint32_t size = op.inputs[1];
        if (size >= m_.int_consts.size() || !m_.int_consts[size]) return ops::op_error("resize size must be constant");
        return ops::resize_bilinear(op, in[0], *m_.int_consts[size]);
      }
    }
    return ops::op_error("unsupported operator");
  }

  std::optional<Values>& slot(uint32_t index) { return slots_[index]; }

 private:
  const TfliteModel& m_;
  std::vector<std::optional<Values>> slots_;
};

}  // namespace

Result<std::vector<float>> run_graph(const TfliteModel& model, std::span<const float> input,
                                     const std::function<bool()>& cancelled) {
  if (input.size() != MODEL_INPUT_VALUES) return ops::op_error("bad input length");
  const size_t n = model.shapes.size();
  if (model.input >= n || model.output >= n || model.float_consts.size() != n || model.int_consts.size() != n)
    return ops::op_error("missing tensor");
  Run run(model);
  run.set(model.input, Values(input.begin(), input.end()));
  for (const GraphOp& op : model.ops) {
    if (cancelled && cancelled()) return core_error(CoreErrorKind::cancelled, "Cancelled");
    if (op.output >= n) return ops::op_error("missing tensor");
    auto result = run.compute(op);
    if (!result) return result.error();
    const auto want = ops::shape_count(model.shapes[op.output]);
    if (!want || result->size() != *want) return ops::op_error("operator produced an unexpected tensor size");
    run.set(op.output, std::move(*result));
  }
  auto& out = run.slot(model.output);
  if (!out) return ops::op_error("no output");
  return std::move(*out);
}

}  // namespace lumeto

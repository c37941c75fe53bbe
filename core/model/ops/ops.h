#pragma once
// The operators of the graph executor, one per source file. Each operator is prepared once per
// model (prepare_*): its operand shapes are checked, its output size and its work are worked out
// and held to the caps below (step_size) before anything is allocated, and its constant kernels
// are copied and repacked for the vector loops. The Step it gives is then run any number of times,
// on any threads at once, on buffers the caller owns: it reads its operands and writes every value
// of its result, allocates nothing (except a Conv2D or TransposeConvBias whose kernel is computed
// at run time, which the embedded model never has: that kernel is repacked on every run) and cannot
// fail.
//
// Every operator computes in float32 exactly as its formula is written: each sum starts from 0 (or
// from the bias) and adds its terms in the written order, every product is rounded before it is
// added (the tree compiles with -ffp-contract=off), and the vector loops only compute several
// independent outputs at once (core/model/ops/simd.h).
//
// Operand shapes are the model's declared shapes, and the executor has already checked that each
// operand holds at least as many values as its shape needs and has the rank the operator reads.
// Failures are CoreErrors of kind internal.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/base/error.h"
#include "core/model/tflite.h"

namespace lumeto::ops {

using Shape = std::vector<uint32_t>;

// One operand as an operator is prepared: its declared shape, and its values when it is a constant
// of the model (none when it is computed at run time).
struct Operand {
  const Shape& shape;
  std::optional<std::span<const float>> constant;
};

// The caps on one operator, so that no model, however small its file, makes the executor allocate
// or compute without bound: the values of its result and of any kernel it repacks, and the
// multiply-adds (or adds, or blends) its vector loops do in one run, every lane counted. The
// embedded model's largest results hold 294,912 values and its most costly operator does 7,077,888
// multiply-adds: the caps sit 56 and 37 times above. A step at the work cap takes about 10 ms in
// the release build here, half a second in the fuzz build.
inline constexpr uint64_t STEP_VALUES_CAP = uint64_t{1} << 24;
inline constexpr uint64_t STEP_WORK_CAP = uint64_t{1} << 28;

// What a prepared operator will produce and do.
struct StepSize {
  size_t values = 0;  // of its result
  uint64_t work = 0;  // multiply-adds of one run, as STEP_WORK_CAP counts them
};

// The size of an operator whose result has the product of `values` values, that does the product
// of `work` multiply-adds and that repacks a kernel of the product of `kernel` values. "operator
// result too large" when the result or the kernel passes STEP_VALUES_CAP, "operator does too much
// work" when the work passes STEP_WORK_CAP.
Result<StepSize> step_size(std::initializer_list<uint64_t> values, std::initializer_list<uint64_t> work,
                           std::initializer_list<uint64_t> kernel = {});

// A prepared operator. run() gets one pointer per operand (in the operator's order, each to as many
// values as the operand's shape holds) and one to out_count() values for the result.
class Step {
 public:
  explicit Step(const StepSize& size) : size_(size) {}
  virtual ~Step() = default;
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

  virtual void run(const float* const* in, float* out) const = 0;
  size_t out_count() const { return size_.values; }
  uint64_t work() const { return size_.work; }

 private:
  StepSize size_;
};
using StepPtr = std::unique_ptr<const Step>;

// The element count of a declared shape (1 for an empty shape), or nullopt beyond 2^62.
std::optional<uint64_t> shape_count(const std::vector<uint32_t>& shape);

// Output extent and leading padding of one spatial axis (shared by the convolutions).
struct Axis {
  uint32_t out = 0;
  int64_t pad = 0;
};
Result<Axis> spatial_axis(ConvPadding padding, uint32_t in, uint32_t kernel, uint32_t stride, uint32_t dilation);

CoreError op_error(const char* message);

Result<StepPtr> prepare_conv2d(const GraphOp& op, const Operand& data, const Operand& kernel, const Operand& bias);
Result<StepPtr> prepare_depthwise_conv2d(const GraphOp& op, const Operand& data, const Operand& kernel,
                                         const Operand& bias);
Result<StepPtr> prepare_average_pool2d(const GraphOp& op, const Operand& data);
// Add and Mul: equal shapes element by element, or the one per-channel broadcast.
Result<StepPtr> prepare_add(const Operand& a, const Operand& b);
Result<StepPtr> prepare_mul(const Operand& a, const Operand& b);
Result<StepPtr> prepare_relu(const Operand& x);
Result<StepPtr> prepare_hard_swish(const Operand& x);
Result<StepPtr> prepare_logistic(const Operand& x);
Result<StepPtr> prepare_resize_bilinear(const GraphOp& op, const Operand& data, std::span<const int32_t> size);
Result<StepPtr> prepare_transpose_conv_bias(const GraphOp& op, const Operand& data, const Operand& kernel,
                                            const Operand& bias);

}  // namespace lumeto::ops

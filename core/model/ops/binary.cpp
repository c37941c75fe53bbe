/*
 * Prepares and runs two-operand steps whose kernel is supplied by the caller as a function
 * pointer. The operand shapes are first reduced to a BinaryShape, which tells the kernel whether
 * to pair values directly or repeat a channel vector, and which operand that vector is.
 */
#include "core/model/ops/binary.h"

#include <algorithm>

namespace lumeto::ops {

namespace {

class Binary final : public Step {
 public:
  Binary(const BinaryShape& s, BinaryKernel kernel) : Step({s.count, s.count}), s_(s), kernel_(kernel) {}
  void run(const float* const* in, float* out) const override { kernel_(s_, in[0], in[1], out); }

 private:
  BinaryShape s_;
  BinaryKernel kernel_;
};

// The shape of the result, held to the caps of step_size.
Result<BinaryShape> binary_shape(const Operand& a, const Operand& b) {
  const auto na = shape_count(a.shape), nb = shape_count(b.shape);
  if (!na || !nb) return op_error("unsupported broadcast");
  if (auto size = step_size({std::max(*na, *nb)}, {std::max(*na, *nb)}); !size) return size.error();
  // Equal counts are not enough: [2, 4] and [1, 1, 1, 8] both hold 8 values but go on to the
  // broadcast checks and fail there.
  if (*na == *nb && a.shape == b.shape) return BinaryShape{*na, 0, false};
  // The operand with fewer values is the small one; with as many, the second.
  const bool a_large = *na >= *nb;
  const Operand& large = a_large ? a : b;
  const Operand& small = a_large ? b : a;
  const uint64_t n_large = a_large ? *na : *nb, n_small = a_large ? *nb : *na;
  if (large.shape.empty()) return op_error("bad rank");
  const uint64_t c = large.shape.back();
  // A [1, 1, 1, 8] operand fits [1, 16, 16, 8]: c is 8 and n_large 2048, a whole number of
  // vectors. Testing c for zero first keeps the remainder from dividing by zero.
  if (small.shape.size() != 4 || small.shape[1] != 1 || small.shape[2] != 1 || n_small != c || small.shape[3] != c ||
      c == 0 || n_large % c != 0)
    return op_error("unsupported broadcast");
  return BinaryShape{n_large, c, !a_large};
}

}  // namespace

Result<StepPtr> binary_step(const Operand& a, const Operand& b, BinaryKernel kernel) {
  auto s = binary_shape(a, b);
  if (!s) return s.error();
  return StepPtr(std::make_unique<Binary>(*s, kernel));
}

}  // namespace lumeto::ops

/*
 * Turns an element-wise kernel into a Step: unary_step counts the values of x and holds that count
 * to both caps, and run hands it to the kernel through out_count().
 */
#include "core/model/ops/unary.h"

namespace lumeto::ops {

namespace {

class Unary final : public Step {
 public:
  Unary(const StepSize& size, UnaryKernel kernel) : Step(size), kernel_(kernel) {}
  void run(const float* const* in, float* out) const override { kernel_(in[0], out, out_count()); }

 private:
  UnaryKernel kernel_;
};

}  // namespace

Result<StepPtr> unary_step(const Operand& x, UnaryKernel kernel) {
  const auto n = shape_count(x.shape);
  if (!n) return op_error("operator result too large");
  const auto size = step_size({*n}, {*n});
  if (!size) return size.error();
  return StepPtr(std::make_unique<Unary>(*size, kernel));
}

}  // namespace lumeto::ops

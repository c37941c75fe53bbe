/*
 * Multiplies two operands value by value: prepare_mul passes the kernel picked for this processor
 * to binary_step, and the kernel runs binary_body with Times as its operation.
 */
#include "core/model/ops/binary.h"

namespace lumeto::ops {

namespace {

struct Times {
  template <class T>
  LUMETO_ALWAYS_INLINE T operator()(T x, T y) const {
    return x * y;
  }
};

LUMETO_ALWAYS_INLINE void mul_body(const BinaryShape& s, const float* a, const float* b, float* out) {
  binary_body(s, a, b, out, Times{});
}
LUMETO_MODEL_KERNEL(mul, (const BinaryShape& s, const float* a, const float* b, float* out), (s, a, b, out))

}  // namespace

Result<StepPtr> prepare_mul(const Operand& a, const Operand& b) { return binary_step(a, b, pick_mul()); }

}  // namespace lumeto::ops

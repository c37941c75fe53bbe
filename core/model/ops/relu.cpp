/*
 * Replaces every value that is not above zero with 0, through the element-wise loop and step
 * shared with the other unary operators.
 */
#include "core/model/ops/unary.h"

namespace lumeto::ops {

namespace {

// `x > 0` is false for NaN, which therefore becomes 0.
struct ReluOf {
  LUMETO_ALWAYS_INLINE float operator()(float x) const { return x > 0.0f ? x : 0.0f; }
  // Compares and selects per lane; -0.0 is not above zero either, so it becomes +0.0.
  LUMETO_ALWAYS_INLINE F8 operator()(F8 x) const { return x > splat8(0.0f) ? x : splat8(0.0f); }
};

LUMETO_ALWAYS_INLINE void relu_body(const float* x, float* out, size_t n) { unary_body(x, out, n, ReluOf{}); }
LUMETO_MODEL_KERNEL(relu, (const float* x, float* out, size_t n), (x, out, n))

}  // namespace

Result<StepPtr> prepare_relu(const Operand& x) { return unary_step(x, pick_relu()); }

}  // namespace lumeto::ops

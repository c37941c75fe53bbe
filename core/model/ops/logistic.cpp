#include <cmath>

#include "core/model/ops/unary.h"

namespace lumeto::ops {

namespace {

// 1 / (e^(−x) + 1) with the float32 exponential of the C library, one value at a time: a vector
// exponential would round differently.
void logistic_kernel(const float* x, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = 1.0f / (std::exp(-x[i]) + 1.0f);
}

}  // namespace

Result<StepPtr> prepare_logistic(const Operand& x) { return unary_step(x, &logistic_kernel); }

}  // namespace lumeto::ops

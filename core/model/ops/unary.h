#pragma once
// The shared body of the element-wise operators (Relu, HardSwish, Logistic): out[i] = f(x[i]),
// eight values at a time where f has a vector form.
#include "core/model/ops/ops.h"
#include "core/model/ops/simd.h"

namespace lumeto::ops {

using UnaryKernel = void (*)(const float* x, float* out, size_t n);

// The step running `kernel` over all values of x.
Result<StepPtr> unary_step(const Operand& x, UnaryKernel kernel);

template <class F>
LUMETO_ALWAYS_INLINE void unary_body(const float* x, float* out, size_t n, F f) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) store8(out + i, f(load8(x + i)));
  for (; i < n; ++i) out[i] = f(x[i]);
}

}  // namespace lumeto::ops

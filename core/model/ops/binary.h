#pragma once
// The shared body of Add and Mul: equal shapes element by element, or the one per-channel
// broadcast, a vector of C values against a tensor whose last dimension is C. The operands keep
// their order in every combination. One value of the result is one unit of work.
#include "core/model/ops/ops.h"
#include "core/model/ops/simd.h"

namespace lumeto::ops {

struct BinaryShape {
  size_t count;      // values of the result
  size_t channels;   // 0: equal shapes; else the length of the broadcast vector
  bool small_first;  // the broadcast vector is the first operand
};

using BinaryKernel = void (*)(const BinaryShape& s, const float* a, const float* b, float* out);

// The step running `kernel` over a and b, or the error when their shapes do not combine as above
// or the result passes the caps of step_size.
Result<StepPtr> binary_step(const Operand& a, const Operand& b, BinaryKernel kernel);

template <class F>
LUMETO_ALWAYS_INLINE void binary_body(const BinaryShape& s, const float* a, const float* b, float* out, F f) {
  if (s.channels == 0) {
    size_t i = 0;
    for (; i + 8 <= s.count; i += 8) store8(out + i, f(load8(a + i), load8(b + i)));
    for (; i < s.count; ++i) out[i] = f(a[i], b[i]);
    return;
  }
  const float* large = s.small_first ? b : a;
  const float* small = s.small_first ? a : b;
  const size_t c = s.channels, c8 = c / 8 * 8;
  for (size_t g = 0; g < s.count; g += c) {
    for (size_t j = 0; j < c8; j += 8) {
      const F8 l = load8(large + g + j), v = load8(small + j);
      store8(out + g + j, s.small_first ? f(v, l) : f(l, v));
    }
    for (size_t j = c8; j < c; ++j) out[g + j] = s.small_first ? f(small[j], large[g + j]) : f(large[g + j], small[j]);
  }
}

}  // namespace lumeto::ops

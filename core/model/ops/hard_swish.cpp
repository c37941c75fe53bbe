#include <algorithm>

#include "core/model/ops/unary.h"

namespace lumeto::ops {

namespace {

// min(max(x + 3, 0), 6) × x, divided by 6 (a division, as written). The vector form selects as
// std::max and std::min do (the first argument when the comparison is false), so NaN stays NaN.
struct HardSwishOf {
  LUMETO_ALWAYS_INLINE float operator()(float x) const { return std::min(std::max(x + 3.0f, 0.0f), 6.0f) * x / 6.0f; }
  LUMETO_ALWAYS_INLINE F8 operator()(F8 x) const {
    const F8 zero = splat8(0.0f), six = splat8(6.0f);
    F8 v = x + splat8(3.0f);
    v = v < zero ? zero : v;
    v = six < v ? six : v;
    return v * x / six;
  }
};

LUMETO_ALWAYS_INLINE void hard_swish_body(const float* x, float* out, size_t n) {
  unary_body(x, out, n, HardSwishOf{});
}
LUMETO_MODEL_KERNEL(hard_swish, (const float* x, float* out, size_t n), (x, out, n))

}  // namespace

Result<StepPtr> prepare_hard_swish(const Operand& x) { return unary_step(x, pick_hard_swish()); }

}  // namespace lumeto::ops

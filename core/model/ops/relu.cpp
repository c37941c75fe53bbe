#include "core/model/ops/ops.h"

namespace lumeto::ops {

Values relu(std::span<const float> x) {
  Values out(x.size());
  // `x > 0` is false for NaN, which therefore becomes 0.
  for (size_t i = 0; i < x.size(); ++i) out[i] = x[i] > 0.0f ? x[i] : 0.0f;
  return out;
}

}  // namespace lumeto::ops

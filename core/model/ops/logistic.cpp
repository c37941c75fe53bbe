#include <cmath>

#include "core/model/ops/ops.h"

namespace lumeto::ops {

Values logistic(std::span<const float> x) {
  Values out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = 1.0f / (std::exp(-x[i]) + 1.0f);
  return out;
}

}  // namespace lumeto::ops

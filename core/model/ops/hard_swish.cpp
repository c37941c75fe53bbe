#include <algorithm>

#include "core/model/ops/ops.h"

namespace lumeto::ops {

Values hard_swish(std::span<const float> x) {
  Values out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = std::min(std::max(x[i] + 3.0f, 0.0f), 6.0f) * x[i] / 6.0f;
  return out;
}

}  // namespace lumeto::ops

#include "core/model/ops/ops.h"

namespace lumeto::ops {

Result<Values> add(const Operand& a, const Operand& b) {
  return binary(a, b, [](float x, float y) { return x + y; });
}

}  // namespace lumeto::ops

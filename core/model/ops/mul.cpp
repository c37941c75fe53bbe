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

class Mul final : public Step {
 public:
  explicit Mul(const BinaryShape& s) : Step({s.count, s.count}), s_(s), kernel_(pick_mul()) {}
  void run(const float* const* in, float* out) const override { kernel_(s_, in[0], in[1], out); }

 private:
  BinaryShape s_;
  mul_fn kernel_;
};

}  // namespace

Result<StepPtr> prepare_mul(const Operand& a, const Operand& b) {
  auto s = binary_shape(a, b);
  if (!s) return s.error();
  return StepPtr(std::make_unique<Mul>(*s));
}

}  // namespace lumeto::ops

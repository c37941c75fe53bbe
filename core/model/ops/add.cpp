/*
 * Element-wise float addition as a graph step. The shapes are checked once during preparation,
 * which gives either an error or a BinaryShape; the step stores that shape with the kernel picked
 * at construction, so run only forwards its operand pointers.
 */
#include "core/model/ops/binary.h"

namespace lumeto::ops {

namespace {

struct Plus {
  // One template takes both F8 vectors and single floats, so the leftover values go through the
  // same operation.
  template <class T>
  LUMETO_ALWAYS_INLINE T operator()(T x, T y) const {
    return x + y;
  }
};

LUMETO_ALWAYS_INLINE void add_body(const BinaryShape& s, const float* a, const float* b, float* out) {
  binary_body(s, a, b, out, Plus{});
}
LUMETO_MODEL_KERNEL(add, (const BinaryShape& s, const float* a, const float* b, float* out), (s, a, b, out))

class Add final : public Step {
 public:
  explicit Add(const BinaryShape& s) : Step({s.count, s.count}), s_(s), kernel_(pick_add()) {}
  void run(const float* const* in, float* out) const override { kernel_(s_, in[0], in[1], out); }

 private:
  BinaryShape s_;
  add_fn kernel_;
};

}  // namespace

Result<StepPtr> prepare_add(const Operand& a, const Operand& b) {
  auto s = binary_shape(a, b);
  if (!s) return s.error();
  return StepPtr(std::make_unique<Add>(*s));
}

}  // namespace lumeto::ops

/*
 * Works out sizes while a step is prepared: products of dimensions stop at an overflow or a cap,
 * and a padding mode becomes an output extent and a leading pad.
 */
#include "core/model/ops/ops.h"

namespace lumeto::ops {

CoreError op_error(const char* message) { return core_error(CoreErrorKind::internal, message); }

namespace {

// The product of `dims`, or nullopt beyond `cap`.
std::optional<uint64_t> product_within(std::initializer_list<uint64_t> dims, uint64_t cap) {
  uint64_t n = 1;
  // Tested after every factor, so {2^24, 2, 0} is refused at a cap of 2^24 although its product is
  // 0; an empty list gives 1.
  for (uint64_t d : dims)
    if (__builtin_mul_overflow(n, d, &n) || n > cap) return std::nullopt;
  return n;
}

}  // namespace

Result<StepSize> step_size(std::initializer_list<uint64_t> values, std::initializer_list<uint64_t> work,
                           std::initializer_list<uint64_t> kernel) {
  const auto count = product_within(values, STEP_VALUES_CAP);
  if (!count || !product_within(kernel, STEP_VALUES_CAP)) return op_error("operator result too large");
  const auto ops = product_within(work, STEP_WORK_CAP);
  if (!ops) return op_error("operator does too much work");
  return StepSize{static_cast<size_t>(*count), *ops};
}

std::optional<uint64_t> shape_count(const std::vector<uint32_t>& shape) {
  uint64_t n = 1;
  for (uint32_t d : shape)
    if (__builtin_mul_overflow(n, uint64_t{d}, &n) || n > (uint64_t{1} << 62)) return std::nullopt;
  return n;
}

Result<Axis> spatial_axis(ConvPadding padding, uint32_t in, uint32_t kernel, uint32_t stride, uint32_t dilation) {
  if (stride == 0 || kernel == 0) return op_error("bad stride/kernel");
  // Inputs the dilated kernel spans: 3 taps at dilation 2 reach over 5.
  const uint64_t e = uint64_t{dilation} * (kernel - 1) + 1;
  if (padding == ConvPadding::Valid) {
    if (in < e) return op_error("kernel larger than input");
    return Axis{static_cast<uint32_t>((in - e) / stride + 1), 0};
  }
  const uint64_t out = (uint64_t{in} + stride - 1) / stride;
  // An empty input leaves here, since out - 1 below would wrap.
  if (out == 0) return Axis{0, 0};
  const uint64_t needed = e + uint64_t{stride} * (out - 1);
  // Halving rounds down, so an odd excess goes to the end: in 224, kernel 3, stride 2 gives out
  // 112, needed 225, pad 0.
  const int64_t pad = needed < in ? 0 : static_cast<int64_t>((needed - in) / 2);
  return Axis{static_cast<uint32_t>(out), pad};
}

}  // namespace lumeto::ops

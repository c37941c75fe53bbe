#pragma once
// Float-to-integer conversions that never invoke undefined behaviour: out-of-range values saturate
// to the target's limits and NaN becomes 0. Every pixel write from float work goes through here.
// Header-only, no state; callable from any thread.
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace lumeto {

// Truncates toward zero, like a plain cast, once the value is known to fit.
template <class I, class F>
constexpr I saturate_cast(F v) {
  static_assert(std::is_integral_v<I> && std::is_floating_point_v<F>);
  if (!(v == v)) return I(0);
  if (v <= F(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  // F(max) may round up to 2^N; anything at or beyond it saturates.
  if (v >= F(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return I(v);
}

// Nearest integer, halves away from zero, then saturated.
template <class I, class F>
inline I saturate_round(F v) {
  return saturate_cast<I>(std::round(v));
}

// The byte written from a 0..255 float value: value + 0.5, clamped to 0..255, truncated.
inline uint8_t byte_from_float(float v) {
  float t = v + 0.5f;
  if (!(t > 0.0f)) return 0;  // also NaN
  if (t >= 255.0f) return 255;
  return uint8_t(t);
}

}  // namespace lumeto

#pragma once
// The vector loops of the operators. Kernels are written once with GCC's vector extensions (eight
// float32 lanes) in always-inline functions, and each hot kernel is built twice by
// LUMETO_MODEL_KERNEL: for AVX2, and for the baseline instruction set, where GCC splits every
// eight-lane operation into narrower ones. A step picks one of the two when it is prepared.
//
// Both copies give bit for bit the result of the scalar formula: a lane always holds one output
// value (an output channel, a pixel channel or a mask tap), never part of a sum, so every value is
// computed by the same operations in the same order as the scalar loop; the tree compiles with
// -ffp-contract=off, so no multiply and add fuse, and the min, max and select forms below keep the
// scalar NaN answers.
#include <cstring>
#include <type_traits>

// Passing eight-lane vectors between functions would depend on the instruction set; they only ever
// travel between always-inline functions, so the compilers' ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lumeto::ops {

typedef float F8 __attribute__((vector_size(32)));

#define LUMETO_ALWAYS_INLINE inline __attribute__((always_inline))
#define LUMETO_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
// Loops over the lanes of a tile, unrolled so that its vectors stay in registers.
#define LUMETO_UNROLL _Pragma("GCC unroll 16")

LUMETO_ALWAYS_INLINE F8 load8(const float* p) {
  F8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
LUMETO_ALWAYS_INLINE void store8(float* p, F8 v) { std::memcpy(p, &v, sizeof v); }
// Lane 0 copied to every lane: GCC makes one broadcast of this form, where it builds the brace
// form {x, x, ...} lane by lane.
LUMETO_ALWAYS_INLINE F8 splat8(float x) {
  F8 v = {};
  std::memcpy(&v, &x, sizeof x);
  return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0);
}

// The first n (below 8) lanes of p, the others 0; and their store.
LUMETO_ALWAYS_INLINE F8 load8_part(const float* p, size_t n) {
  F8 v = splat8(0.0f);
  std::memcpy(&v, p, n * sizeof(float));
  return v;
}
LUMETO_ALWAYS_INLINE void store8_part(float* p, F8 v, size_t n) { std::memcpy(p, &v, n * sizeof(float)); }

// Visits the positions of an oh × ow grid row by row: P neighbouring positions at a time where
// `inside` holds for the first and the last of them (so that one tile's loads need no bounds
// checks), else one at a time, as tile(std::integral_constant<size_t, P or 1>{}, oy, ox).
template <size_t P, class Inside, class Tile>
LUMETO_ALWAYS_INLINE void for_each_tile(size_t oh, size_t ow, Inside inside, Tile tile) {
  for (size_t oy = 0; oy < oh; ++oy)
    for (size_t ox = 0; ox < ow;) {
      if (ox + P <= ow && inside(ox) && inside(ox + P - 1)) {
        tile(std::integral_constant<size_t, P>{}, oy, ox);
        ox += P;
      } else {
        tile(std::integral_constant<size_t, 1>{}, oy, ox);
        ++ox;
      }
    }
}

// Whether the AVX2 copies run: the processor has AVX2, and no test asked for the baseline.
bool use_avx2();
// For tests: the baseline copies for every step prepared from now on, or back to the choice above.
void force_baseline_kernels(bool on);

// Defines `name`, calling the always-inline `name##_body` with `args`, built for AVX2 and for the
// baseline; `pick_##name()` gives the copy this processor runs. `params` is the parameter list in
// parentheses, `args` the argument list.
#if defined(__x86_64__)
#define LUMETO_MODEL_KERNEL(name, params, args)                                 \
  __attribute__((target("avx2"))) void name##_avx2 params { name##_body args; } \
  void name##_base params { name##_body args; }                                 \
  using name##_fn = void(*) params;                                             \
  name##_fn pick_##name() { return ::lumeto::ops::use_avx2() ? &name##_avx2 : &name##_base; }
#else
#define LUMETO_MODEL_KERNEL(name, params, args) \
  void name##_base params { name##_body args; } \
  using name##_fn = void(*) params;             \
  name##_fn pick_##name() { return &name##_base; }
#endif

}  // namespace lumeto::ops

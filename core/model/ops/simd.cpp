/*
 * Decides which kernel copy gets picked, from a processor check made once and a flag read on every
 * call.
 */
#include "core/model/ops/simd.h"

#include <atomic>

namespace lumeto::ops {

namespace {
std::atomic<bool> baseline_only{false};
}

bool use_avx2() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has && !baseline_only.load();
#else
  return false;
#endif
}

void force_baseline_kernels(bool on) { baseline_only.store(on); }

}  // namespace lumeto::ops

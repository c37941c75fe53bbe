/*
 * Hands out export job ids without a lock; a failed exchange reloads the counter and the loop
 * tries again.
 */
#include "app/app_state.h"

#include <limits>

namespace lumeto {

uint64_t AppState::take_job_id() {
  uint64_t id = next_job_id.load();
  for (;;) {
    const uint64_t taken = id == 0 ? 1 : id;
    const uint64_t next = taken == std::numeric_limits<uint64_t>::max() ? 1 : taken + 1;
    if (next_job_id.compare_exchange_weak(id, next)) return taken;
  }
}

}  // namespace lumeto

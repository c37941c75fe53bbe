#include "app/state.h"

#include <limits>

namespace lumeto {

// Two running jobs must never share an id (cancel_batch finds a job by it), and 0 is never a job id:
// after the largest id the count starts again at 1. Only a hand-edited history gets that far; the
// start-up repair renumbers the history should the ids then repeat.
uint64_t AppState::take_job_id() {
  uint64_t id = next_job_id.load();
  for (;;) {
    const uint64_t taken = id == 0 ? 1 : id;
    const uint64_t next = taken == std::numeric_limits<uint64_t>::max() ? 1 : taken + 1;
    if (next_job_id.compare_exchange_weak(id, next)) return taken;
  }
}

}  // namespace lumeto

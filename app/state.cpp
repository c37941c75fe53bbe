#include "app/state.h"

#include <limits>

namespace lumeto {

uint64_t AppState::take_job_id() {
  uint64_t id = next_job_id.load();
  while (id != std::numeric_limits<uint64_t>::max() && !next_job_id.compare_exchange_weak(id, id + 1)) {
  }
  return id;
}

}  // namespace lumeto

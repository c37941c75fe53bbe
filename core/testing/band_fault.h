#pragma once
// Test helper: an allocation failing on a band thread. While a WorkerBandFault is armed, the next
// part that an executor thread (not the caller) takes throws std::bad_alloc before it runs. The hook
// is process-wide: one fault at a time, and no other parallel work in the test meanwhile.
#include <atomic>
#include <new>

#include "core/parallel/executor.h"

namespace lumeto::testing {

class WorkerBandFault {
 public:
  WorkerBandFault() {
    armed().store(true);
    set_worker_part_hook_for_testing(&fire);
  }
  ~WorkerBandFault() {
    set_worker_part_hook_for_testing(nullptr);
    armed().store(false);
  }
  WorkerBandFault(const WorkerBandFault&) = delete;
  WorkerBandFault& operator=(const WorkerBandFault&) = delete;

  bool fired() const { return !armed().load(); }

 private:
  static std::atomic<bool>& armed() {
    static std::atomic<bool> a{false};
    return a;
  }
  static void fire() {
    if (armed().exchange(false)) throw std::bad_alloc();
  }
};

// call() repeated until one of its bands failed on an executor thread (a worker that wakes late may
// leave every band of a call to the caller), and that call's answer.
template <class F>
auto fail_a_worker_band(const F& call) -> decltype(call()) {
  WorkerBandFault fault;
  for (int attempt = 1;; ++attempt) {
    auto answer = call();
    if (fault.fired() || attempt == 1000) return answer;
  }
}

}  // namespace lumeto::testing

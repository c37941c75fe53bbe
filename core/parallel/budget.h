#pragma once
// MemoryBudget: one process-wide byte budget that admits picture work whose declared estimates fit.
// It is a counter, not an allocator. Any thread may acquire and release at any time.
//
// acquire_budget cuts a request to the whole budget (so it is always granted once nothing else is
// held), waits in slices of at most 100 ms while it does not fit, and gives up only when the job's
// CancelFlag is set. There is no queue and no fairness. A BudgetPermit gives its bytes back exactly
// once, when it is destroyed or released; it may take in another permit's bytes, give back a part,
// or be split in two.
//
// Memory held only to save work later (a preview's kept picture) is given up when another request
// needs it: acquire calls every reclaimer, outside the lock, before each wait.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace lumeto {

// One per job, shared by the command that cancels and the threads that poll it.
using CancelFlag = std::shared_ptr<std::atomic<uint8_t>>;
inline CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<uint8_t>>(0); }
inline bool is_cancelled(const CancelFlag& f) { return f && f->load(std::memory_order_relaxed) != 0; }

class MemoryBudget;

class BudgetPermit {
 public:
  BudgetPermit(BudgetPermit&& o) noexcept : budget_(o.budget_), bytes_(o.bytes_) { o.budget_ = nullptr; }
  BudgetPermit& operator=(BudgetPermit&& o) noexcept;
  BudgetPermit(const BudgetPermit&) = delete;
  BudgetPermit& operator=(const BudgetPermit&) = delete;
  ~BudgetPermit() { release(); }

  uint64_t bytes() const { return bytes_; }
  void release();
  // Moves `bytes` of this permit (at most all of it) into a permit of their own, without touching
  // the budget: each then gives back its own share.
  BudgetPermit split(uint64_t bytes);
  // Takes `other`'s bytes into this permit; both belong to the same budget. `other` is left empty.
  void absorb(BudgetPermit&& other);
  // Gives back at once every byte above `bytes`; a permit that holds no more stays as it is.
  void shrink_to(uint64_t bytes);

 private:
  friend class MemoryBudget;
  BudgetPermit(MemoryBudget* b, uint64_t bytes) : budget_(b), bytes_(bytes) {}
  MemoryBudget* budget_;
  uint64_t bytes_;
};

class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t total) : total_(total) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // The permit, or nothing when `cancel` is (or becomes) set.
  std::optional<BudgetPermit> acquire(uint64_t bytes, const CancelFlag& cancel);
  // The permit when the request fits now; nothing, without waiting, when it does not.
  std::optional<BudgetPermit> try_acquire(uint64_t bytes);

  struct Snapshot {
    uint64_t used;
    uint64_t total;
  };
  Snapshot snapshot() const;
  uint64_t total() const { return total_; }

  // `reclaim` drops memory held only to save work later; it must not acquire from this budget.
  // After remove_reclaimer returns, that reclaimer neither runs nor will run again.
  uint64_t add_reclaimer(std::function<void()> reclaim);
  void remove_reclaimer(uint64_t id);

 private:
  friend class BudgetPermit;
  void give_back(uint64_t bytes);
  void reclaim();

  const uint64_t total_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  uint64_t used_ = 0;
  uint32_t wake_counter_ = 0;
  std::mutex reclaim_mu_;  // held while reclaimers run, so that removing one waits for its call
  std::vector<std::pair<uint64_t, std::function<void()>>> reclaimers_;
  uint64_t next_reclaimer_ = 1;
};

inline std::optional<BudgetPermit> acquire_budget(MemoryBudget& b, uint64_t bytes, const CancelFlag& c) {
  return b.acquire(bytes, c);
}

// The budget total for a machine with `ram_bytes` of physical memory: a quarter of it, at least
// 1 GiB and at most 6 GiB.
uint64_t budget_total_for_ram(uint64_t ram_bytes);

}  // namespace lumeto

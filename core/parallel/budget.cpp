/*
 * Keeps a count of bytes in use against a fixed total and hands out each grant as a permit that
 * owes those bytes back. A request is cut to the total and then added to used_ under mu_ if it
 * fits; otherwise acquire runs the reclaimers and sleeps until there is room or the job is
 * cancelled. Bytes come back through give_back, which also wakes the waiters. Splitting and
 * absorbing change which permit owes the bytes and leave used_ alone.
 */
#include "core/parallel/budget.h"

#include <algorithm>
#include <chrono>

namespace lumeto {

BudgetPermit& BudgetPermit::operator=(BudgetPermit&& o) noexcept {
  // Without this test, moving a permit onto itself would give its bytes back and leave it empty.
  if (this != &o) {
    release();
    budget_ = o.budget_;
    bytes_ = o.bytes_;
    o.budget_ = nullptr;
  }
  return *this;
}

void BudgetPermit::release() {
  if (budget_) {
    budget_->give_back(bytes_);
    budget_ = nullptr;
  }
}

BudgetPermit BudgetPermit::split(uint64_t bytes) {
  if (!budget_) return BudgetPermit(nullptr, 0);
  const uint64_t b = std::min(bytes, bytes_);
  bytes_ -= b;
  return BudgetPermit(budget_, b);
}

void BudgetPermit::absorb(BudgetPermit&& other) {
  if (!other.budget_ || &other == this) return;
  if (!budget_) {
    *this = std::move(other);
    return;
  }
  bytes_ += other.bytes_;
  other.budget_ = nullptr;
}

void BudgetPermit::shrink_to(uint64_t bytes) {
  if (!budget_ || bytes >= bytes_) return;
  budget_->give_back(bytes_ - bytes);
  bytes_ = bytes;
}

std::optional<BudgetPermit> MemoryBudget::acquire(uint64_t bytes, const CancelFlag& cancel) {
  const uint64_t b = std::min(bytes, total_);
  std::unique_lock lock(mu_);
  if (is_cancelled(cancel)) return std::nullopt;
  for (;;) {
    if (used_ + b <= total_) {
      used_ += b;
      return BudgetPermit(this, b);
    }
    // What a reclaimer gives back arrives through give_back, which needs the lock.
    lock.unlock();
    reclaim();
    lock.lock();
    // Bytes may have come back while the lock was open. Sleeping without this look would miss that
    // wake, as the counter is read after it. The lock stays held on the way back to the top, so
    // the room cannot be lost in between.
    if (used_ + b <= total_) continue;
    // Sleep until a release bumps the counter or the slice ends, then look at the flag again: a
    // cancelled job notices within about 100 ms.
    const uint32_t seen = wake_counter_;
    wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return wake_counter_ != seen; });
    if (is_cancelled(cancel)) return std::nullopt;
  }
}

std::optional<BudgetPermit> MemoryBudget::try_acquire(uint64_t bytes) {
  const uint64_t b = std::min(bytes, total_);
  std::lock_guard lock(mu_);
  if (used_ + b > total_) return std::nullopt;
  used_ += b;
  return BudgetPermit(this, b);
}

void MemoryBudget::give_back(uint64_t bytes) {
  {
    std::lock_guard lock(mu_);
    used_ = bytes > used_ ? 0 : used_ - bytes;
    ++wake_counter_;
  }
  wake_.notify_all();
}

uint64_t MemoryBudget::add_reclaimer(std::function<void()> reclaim) {
  std::lock_guard g(reclaim_mu_);
  reclaimers_.emplace_back(next_reclaimer_, std::move(reclaim));
  return next_reclaimer_++;
}

void MemoryBudget::remove_reclaimer(uint64_t id) {
  std::lock_guard g(reclaim_mu_);
  std::erase_if(reclaimers_, [&](const auto& r) { return r.first == id; });
}

void MemoryBudget::reclaim() {
  // A lock apart from mu_, so that a reclaimer can drop a permit, which locks mu_. It must not add
  // or remove reclaimers, which would lock this mutex twice.
  std::lock_guard g(reclaim_mu_);
  for (const auto& r : reclaimers_) r.second();
}

MemoryBudget::Snapshot MemoryBudget::snapshot() const {
  std::lock_guard lock(mu_);
  return {used_, total_};
}

uint64_t budget_total_for_ram(uint64_t ram_bytes) {
  constexpr uint64_t kGiB = 1073741824ull;
  const uint64_t q = ram_bytes / 4;
  return std::min(q > kGiB ? q : kGiB, 6 * kGiB);
}

}  // namespace lumeto

/*
 * Hands out large byte buffers and takes them back, so that one picture's memory can serve the
 * next. keep pairs a returned buffer with a permit for its whole capacity, and take gives that
 * permit up when it picks the buffer again. The list is touched only under the lock, while fresh
 * buffers are allocated and dropped ones freed outside it.
 */
#include "core/mask/kept_buffers.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace lumeto {

namespace {
std::atomic<uint64_t> allocated{0};
}  // namespace

uint64_t kept_buffers_allocated() { return allocated.load(std::memory_order_relaxed); }

std::vector<uint8_t> KeptBuffers::take(size_t bytes) {
  std::vector<uint8_t> out;
  {
    std::lock_guard lock(mu_);
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      const size_t capacity = it->buffer.capacity();
      // Capacity 300 serves a request for 200 (300 / 2 = 150 ≤ 200) but not one for 149. Of equal
      // capacities the earlier wins.
      if (capacity >= bytes && capacity / 2 <= bytes && (best == kept_.end() || capacity < best->buffer.capacity()))
        best = it;
    }
    if (best != kept_.end()) {
      out = std::move(best->buffer);
      kept_.erase(best);  // gives its permit back
    }
  }
  if (out.capacity() < bytes) {
    allocated.fetch_add(1, std::memory_order_relaxed);
    return std::vector<uint8_t>(bytes);
  }
  // Shrinking writes nothing; only growth within the capacity writes zeros, once.
  out.resize(bytes);
  return out;
}

void KeptBuffers::keep(std::vector<uint8_t>&& buffer) {
  // Ownership moves first, so the memory is freed on return even when no permit is given.
  std::vector<uint8_t> dead = std::move(buffer);
  if (dead.capacity() == 0) return;
  auto permit = budget_.try_acquire(dead.capacity());
  if (!permit) return;
  std::optional<Kept> dropped;  // destroyed after the lock: its buffer freed, then its bytes given back
  std::lock_guard lock(mu_);
  kept_.push_back({std::move(*permit), std::move(dead)});
  if (kept_.size() > KEPT_BUFFERS) {
    const auto smallest = std::min_element(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) {
      return a.buffer.capacity() < b.buffer.capacity();
    });
    dropped.emplace(std::move(*smallest));
    kept_.erase(smallest);
  }
}

void KeptBuffers::clear() {
  std::vector<Kept> dropped;
  {
    std::lock_guard lock(mu_);
    dropped.swap(kept_);
  }
}

uint64_t KeptBuffers::kept_bytes() const {
  std::lock_guard lock(mu_);
  uint64_t sum = 0;
  for (const Kept& k : kept_) sum += k.buffer.capacity();
  return sum;
}

}  // namespace lumeto

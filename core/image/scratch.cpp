/*
 * Keeps large byte buffers in a thread-local pool and matches the pool's size with a memory permit
 * held by the scope that owns it. Buffers leave through take_scratch and return through
 * keep_scratch while a picture runs; when the picture ends, its permit merges into the scope's and
 * both are trimmed to agree. A scope must outlive its pictures, and they must end on its thread,
 * because ending one reaches back into the scope and the calling thread's pool.
 */
#include "core/image/scratch.h"

#include <algorithm>
#include <utility>

namespace lumeto {

namespace {

// kept_bytes is the sum of the kept buffers' capacities, not their sizes, so each insertion and
// removal must adjust it by capacity().
struct Pool {
  const ScratchScope* owner = nullptr;
  std::vector<std::vector<uint8_t>> kept;
  size_t kept_bytes = 0;
};

Pool& pool() {
  thread_local Pool p;
  return p;
}

void drop_all(Pool& p) {
  p.kept.clear();
  p.kept.shrink_to_fit();
  p.kept_bytes = 0;
}

// Drops kept buffers, the largest first, until at most `bytes` are kept.
void drop_down_to(Pool& p, size_t bytes) {
  while (p.kept_bytes > bytes) {
    auto largest = std::max_element(p.kept.begin(), p.kept.end(),
                                    [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    p.kept_bytes -= largest->capacity();
    p.kept.erase(largest);
  }
}

}  // namespace

ScratchScope::ScratchScope(MemoryBudget& budget) : budget_(budget), owner_(pool().owner == nullptr) {
  if (owner_) pool().owner = this;
}

ScratchScope::~ScratchScope() {
  if (!owner_) return;
  Pool& p = pool();
  drop_all(p);
  p.owner = nullptr;
}

std::optional<ScratchScope::Picture> ScratchScope::start_picture(uint64_t bytes, const CancelFlag& cancel) {
  if (owner_) {
    // The kept buffers are still counted here, so success means the picture fits beside them.
    // Otherwise the buffers are freed before their permit is released, so the budget never shows
    // less than is held.
    if (std::optional<BudgetPermit> now = budget_.try_acquire(bytes)) return Picture(this, std::move(*now));
    drop_all(pool());
    kept_.reset();
  }
  std::optional<BudgetPermit> permit = budget_.acquire(bytes, cancel);
  if (!permit) return std::nullopt;
  return Picture(this, std::move(*permit));
}

void ScratchScope::end_picture(std::optional<BudgetPermit> permit) {
  if (!owner_ || !permit) return;
  if (kept_)
    kept_->absorb(std::move(*permit));
  else
    kept_ = std::move(permit);
  // With 5 MiB counted, a 1 MiB picture that leaves 9 MiB kept raises the permit to 6; dropping a
  // 4 MiB buffer leaves 5, and the permit shrinks to 5.
  Pool& p = pool();
  drop_down_to(p, size_t(kept_->bytes()));
  kept_->shrink_to(p.kept_bytes);
}

void ScratchScope::Picture::end() {
  if (!scope_) return;
  ScratchScope* scope = scope_;
  // Cleared first so that a later end(), such as the destructor's, does nothing.
  scope_ = nullptr;
  scope->end_picture(std::move(permit_));
  permit_.reset();
}

size_t scratch_kept_bytes() { return pool().kept_bytes; }

std::vector<uint8_t> take_scratch(size_t bytes) {
  Pool& p = pool();
  // The smallest kept buffer that holds `bytes`: the larger ones stay for larger requests.
  auto best = p.kept.end();
  for (auto it = p.kept.begin(); it != p.kept.end(); ++it) {
    if (it->capacity() >= bytes && (best == p.kept.end() || it->capacity() < best->capacity())) best = it;
  }
  if (best == p.kept.end()) return std::vector<uint8_t>(bytes);
  std::vector<uint8_t> out = std::move(*best);
  p.kept.erase(best);
  p.kept_bytes -= out.capacity();
  // Shrinking writes nothing; only growth within the capacity writes zeros, once.
  out.resize(bytes);
  return out;
}

void keep_scratch(std::vector<uint8_t>&& buffer) {
  Pool& p = pool();
  // Taking ownership here frees the buffer on the early return as well, instead of leaving it with
  // the caller.
  std::vector<uint8_t> dead = std::move(buffer);
  const size_t size = dead.capacity();
  if (!p.owner || size < SCRATCH_MIN_BYTES || size > SCRATCH_KEEP_BYTES) return;
  p.kept.push_back(std::move(dead));
  p.kept_bytes += size;
  // The buffer just added takes part too, and is itself dropped if it is the smallest.
  while (p.kept.size() > SCRATCH_KEEP_BUFFERS || p.kept_bytes > SCRATCH_KEEP_BYTES) {
    auto smallest = std::min_element(p.kept.begin(), p.kept.end(),
                                     [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    p.kept_bytes -= smallest->capacity();
    p.kept.erase(smallest);
  }
}

Image scratch_image(uint32_t width, uint32_t height, PixelLayout layout) {
  Image out;
  out.width = width;
  out.height = height;
  out.layout = layout;
  out.data = take_scratch(size_t(width) * height * bytes_per_pixel(layout));
  return out;
}

}  // namespace lumeto

#pragma once
// Large pixel buffers kept on a thread from one picture to the next. A fresh frame of tens of
// megabytes costs more to map and first-touch than to decode into (the allocator maps every block
// above 32 MB fresh and unmaps it on release), so a thread that runs many pictures in a row opens a
// ScratchScope and the decoders, the crop and the resampler take their buffers from it.
//
// Contract:
// - take_scratch gives a buffer of exactly `bytes` bytes whose contents are unspecified (left over
//   from an earlier picture): callers write every byte they later read. Outside a scope, and when
//   no kept buffer is large enough, it allocates a fresh (zeroed) one.
// - keep_scratch hands a dead buffer back; outside a scope, or for small buffers, it frees it. A
//   scope keeps at most SCRATCH_KEEP_BUFFERS buffers and SCRATCH_KEEP_BYTES bytes, dropping the
//   smallest first, so a worker holds about one picture's buffers between pictures.
// - What a scope keeps is counted in the MemoryBudget. Each picture's memory is asked for through
//   start_picture; while the picture runs its permit covers every buffer it uses, kept ones
//   included. When it ends the permit goes to the scope, which keeps counted the bytes of the
//   buffers it keeps (freeing, the largest first, those beyond the bytes it holds) and gives the
//   rest back. A picture that does not fit beside the kept buffers frees them before it waits, so
//   no worker waits while holding bytes that others wait for. So between pictures the budget shows
//   what the worker holds, and at the scope's end every byte has gone back.
// - Everything is per thread: a buffer never moves between threads through the pool, and no lock
//   is taken but the budget's, twice a picture. One scope per thread: a scope opened where one is
//   open keeps nothing of its own (the outer one keeps and counts); its pictures' permits simply go
//   back when they end.
// - Allocation failure throws std::bad_alloc like any vector.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/image/image.h"
#include "core/parallel/budget.h"

namespace lumeto {

inline constexpr size_t SCRATCH_KEEP_BUFFERS = 4;
inline constexpr size_t SCRATCH_KEEP_BYTES = size_t(256) << 20;
inline constexpr size_t SCRATCH_MIN_BYTES = size_t(1) << 20;  // smaller ones are cheap to allocate

class ScratchScope {
 public:
  explicit ScratchScope(MemoryBudget& budget);
  ~ScratchScope();
  ScratchScope(const ScratchScope&) = delete;
  ScratchScope& operator=(const ScratchScope&) = delete;

  // One picture's memory permit; when it ends (end() or destruction, whichever comes first) the
  // permit goes to its scope.
  class Picture {
   public:
    Picture(Picture&& o) noexcept : scope_(o.scope_), permit_(std::move(o.permit_)) { o.scope_ = nullptr; }
    Picture& operator=(Picture&&) = delete;
    ~Picture() { end(); }
    void end();

   private:
    friend class ScratchScope;
    Picture(ScratchScope* scope, BudgetPermit permit) : scope_(scope), permit_(std::move(permit)) {}
    ScratchScope* scope_;
    std::optional<BudgetPermit> permit_;
  };

  // The permit for a picture's `bytes` (cut to the budget's total), or nothing once `cancel` is set.
  std::optional<Picture> start_picture(uint64_t bytes, const CancelFlag& cancel);

  // The bytes the budget counts for this scope's kept buffers now.
  uint64_t counted_bytes() const { return kept_ ? kept_->bytes() : 0; }

 private:
  void end_picture(std::optional<BudgetPermit> permit);

  MemoryBudget& budget_;
  bool owner_;                        // false for a scope opened inside another on the same thread
  std::optional<BudgetPermit> kept_;  // the kept buffers' bytes; destroyed after they are freed
};

// The bytes of the buffers the calling thread's scope keeps; 0 outside a scope.
size_t scratch_kept_bytes();

std::vector<uint8_t> take_scratch(size_t bytes);
void keep_scratch(std::vector<uint8_t>&& buffer);

// A picture of the given size whose samples are unspecified (see take_scratch).
Image scratch_image(uint32_t width, uint32_t height, PixelLayout layout);

}  // namespace lumeto

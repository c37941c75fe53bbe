#pragma once
// KeptBuffers: the large buffers of a job that runs pictures one after another (a frame, a mask),
// kept from one picture to the next inside the MemoryBudget. A fresh buffer of tens of megabytes
// costs more to map and first-touch than to fill (the allocator maps every block above 32 MB fresh
// and unmaps it on release), so the background-removal job takes its frames and masks from here.
//
// Contract:
// - Every kept buffer holds a permit of its capacity from the budget, taken without waiting when
//   it is kept: a buffer that does not fit in the budget then is freed instead. So kept memory is
//   always counted, and keeping never waits for memory.
// - take gives a buffer of exactly `bytes` bytes whose contents are unspecified (left over from an
//   earlier picture; callers write every byte they later read): the smallest kept one that holds
//   them and is at most twice their size, its permit given back (from then on it is the taker's
//   picture permit that counts it, which the slack of twice stays within), or a new zeroed one.
//   keep hands a buffer back.
// - clear frees every kept buffer and gives its bytes back; so does the destructor. A job clears
//   before it waits for memory its own kept buffers hold, and when it ends.
// - At most KEPT_BUFFERS buffers are kept, the smallest dropped first.
// - Any thread may call any member (one lock). Allocation failure throws std::bad_alloc.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/parallel/budget.h"

namespace lumeto {

inline constexpr size_t KEPT_BUFFERS = 4;

class KeptBuffers {
 public:
  explicit KeptBuffers(MemoryBudget& budget) : budget_(budget) {}
  ~KeptBuffers() { clear(); }
  KeptBuffers(const KeptBuffers&) = delete;
  KeptBuffers& operator=(const KeptBuffers&) = delete;

  std::vector<uint8_t> take(size_t bytes);
  void keep(std::vector<uint8_t>&& buffer);
  void clear();

  // The capacity of the buffers kept now (all of it counted in the budget).
  uint64_t kept_bytes() const;

 private:
  struct Kept {
    BudgetPermit permit;  // declared first, so a dropped buffer is freed before its bytes go back
    std::vector<uint8_t> buffer;
  };
  MemoryBudget& budget_;
  mutable std::mutex mu_;
  std::vector<Kept> kept_;
};

// Buffers that take() had to allocate, over every KeptBuffers of the process: a picture whose
// buffers were all kept adds none. For tests and benchmarks.
uint64_t kept_buffers_allocated();

}  // namespace lumeto

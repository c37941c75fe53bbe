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
// - Everything is per thread: a buffer never moves between threads through the pool, and no lock
//   is taken. Scopes nest; the outermost one frees what is kept when it ends.
// - Allocation failure throws std::bad_alloc like any vector.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/image/image.h"

namespace lumeto {

inline constexpr size_t SCRATCH_KEEP_BUFFERS = 4;
inline constexpr size_t SCRATCH_KEEP_BYTES = size_t(256) << 20;
inline constexpr size_t SCRATCH_MIN_BYTES = size_t(1) << 20;  // smaller ones are cheap to allocate

class ScratchScope {
 public:
  ScratchScope();
  ~ScratchScope();
  ScratchScope(const ScratchScope&) = delete;
  ScratchScope& operator=(const ScratchScope&) = delete;
};

std::vector<uint8_t> take_scratch(size_t bytes);
void keep_scratch(std::vector<uint8_t>&& buffer);

// A picture of the given size whose samples are unspecified (see take_scratch).
Image scratch_image(uint32_t width, uint32_t height, PixelLayout layout);

}  // namespace lumeto

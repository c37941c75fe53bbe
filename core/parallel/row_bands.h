#pragma once
// Row-parallel loops for the per-pixel passes of enhancement, deblurring and the resampler, run on
// the compute executor (core/parallel/executor.h). The rows are cut into contiguous bands, as many
// as the caller's `threads` asks for (0: one per executor thread) and the rows allow; the calling
// thread runs the bands no executor thread has taken. Bands never write the same rows and the cut
// depends only on the row and band counts, so results are bit for bit the same for every thread
// count and however the bands are shared out. Nested loops share the executor's threads instead of
// multiplying them. A band that throws (std::bad_alloc included) stops the loop and its failure
// comes back as a CoreError (tooLarge for memory, internal otherwise). Header-only.
#include <algorithm>
#include <cstddef>

#include "core/base/error.h"
#include "core/parallel/executor.h"

namespace lumeto {

// Fewer rows than this per band cost more to hand out than they save.
inline constexpr size_t kMinRowsPerBand = 16;

// The band count a caller's `threads` asks for: 0 is one per compute executor thread.
inline size_t requested_bands(unsigned threads) { return threads == 0 ? compute_executor().max_threads() : threads; }

// fn(begin, end) over `bands` contiguous bands of [0, rows) (at least one, at most `rows`), the
// first rows % bands of them one row longer.
template <class F>
Status<> for_bands(size_t rows, size_t bands, const F& fn) {
  if (rows == 0) return Ok{};
  bands = std::clamp<size_t>(bands, 1, rows);
  const size_t per = rows / bands, extra = rows % bands;
  return compute_executor().for_each(bands, [&](size_t b) {
    const size_t begin = b * per + std::min(b, extra);
    fn(begin, begin + per + (b < extra ? 1 : 0));
  });
}

template <class F>
Status<> for_row_bands(size_t rows, unsigned threads, const F& fn) {
  return for_bands(rows, std::min(requested_bands(threads), rows / kMinRowsPerBand), fn);
}

}  // namespace lumeto

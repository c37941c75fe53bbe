#pragma once
// Row-parallel loops for the per-pixel passes of enhancement and deblurring. The rows are cut into
// contiguous bands, one per thread, the first run on the calling thread; bands never write the same
// rows, so results are bit for bit the same for every thread count. Threads live for one call.
// A thread that cannot be started leaves its band to the caller. Header-only.
#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace lumeto {

// Fewer rows than this per band cost more to hand out than they save.
inline constexpr size_t kMinRowsPerBand = 16;

template <class F>
void for_row_bands(size_t rows, unsigned threads, const F& fn) {
  size_t bands = std::min<size_t>(threads == 0 ? 1 : threads, rows / kMinRowsPerBand);
  if (bands <= 1) {
    if (rows > 0) fn(size_t(0), rows);
    return;
  }
  const size_t per = rows / bands, extra = rows % bands;
  std::vector<std::thread> pool;
  std::vector<std::pair<size_t, size_t>> leftover;
  size_t start = per + (extra > 0 ? 1 : 0);
  for (size_t b = 1; b < bands; ++b) {
    const size_t len = per + (b < extra ? 1 : 0);
    const size_t s = start, e = start + len;
    try {
      pool.emplace_back([&fn, s, e] { fn(s, e); });
    } catch (const std::system_error&) {
      leftover.emplace_back(s, e);
    }
    start = e;
  }
  fn(size_t(0), per + (extra > 0 ? 1 : 0));
  for (auto [s, e] : leftover) fn(s, e);
  for (std::thread& t : pool) t.join();
}

}  // namespace lumeto

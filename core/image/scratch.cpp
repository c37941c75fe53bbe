/*
 * Keeps released pixel buffers in a per-thread pool so that later pictures can reuse them. Buffers
 * enter through keep_scratch and leave through take_scratch, and the pool retains them just while
 * a ScratchScope is open on the thread. The pool counts capacities, not sizes, in its byte total.
 */
#include "core/image/scratch.h"

#include <algorithm>
#include <utility>

namespace lumeto {

namespace {

struct Pool {
  unsigned depth = 0;
  std::vector<std::vector<uint8_t>> kept;
  size_t kept_bytes = 0;
};

Pool& pool() {
  thread_local Pool p;
  return p;
}

}  // namespace

ScratchScope::ScratchScope() { ++pool().depth; }

ScratchScope::~ScratchScope() {
  Pool& p = pool();
  if (--p.depth == 0) {
    p.kept.clear();
    p.kept.shrink_to_fit();
    p.kept_bytes = 0;
  }
}

std::vector<uint8_t> take_scratch(size_t bytes) {
  Pool& p = pool();
  // The smallest kept buffer that holds `bytes`: the larger ones stay for larger requests.
  auto best = p.kept.end();
  for (auto it = p.kept.begin(); it != p.kept.end(); ++it) {
    if (it->capacity() >= bytes && (best == p.kept.end() || it->capacity() < best->capacity())) best = it;
  }
  if (best == p.kept.end()) return std::vector<uint8_t>(bytes);
  // Moving keeps the capacity, so the total below drops by what keep_scratch added. It must be
  // read before the buffer could change.
  std::vector<uint8_t> out = std::move(*best);
  p.kept.erase(best);
  p.kept_bytes -= out.capacity();
  // Shrinking writes nothing; only growth within the capacity writes zeros, once.
  out.resize(bytes);
  return out;
}

void keep_scratch(std::vector<uint8_t>&& buffer) {
  Pool& p = pool();
  // Takes ownership first, so a buffer that is refused below is freed on return.
  std::vector<uint8_t> dead = std::move(buffer);
  const size_t size = dead.capacity();
  if (p.depth == 0 || size < SCRATCH_MIN_BYTES || size > SCRATCH_KEEP_BYTES) return;
  p.kept.push_back(std::move(dead));
  p.kept_bytes += size;
  // The newcomer takes part too, and is dropped itself if it is the smallest.
  while (p.kept.size() > SCRATCH_KEEP_BUFFERS || p.kept_bytes > SCRATCH_KEEP_BYTES) {
    auto smallest = std::min_element(p.kept.begin(), p.kept.end(),
                                     [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    p.kept_bytes -= smallest->capacity();
    p.kept.erase(smallest);
  }
}

Image scratch_image(uint32_t width, uint32_t height, PixelLayout layout) {
  // The sizing constructor would allocate a fresh zeroed buffer, so the fields are set one by one.
  Image out;
  out.width = width;
  out.height = height;
  out.layout = layout;
  out.data = take_scratch(size_t(width) * height * bytes_per_pixel(layout));
  return out;
}

}  // namespace lumeto

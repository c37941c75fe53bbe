#pragma once
// Marks: the watermark rendered once per size as a premultiplied raster (the logo scaled, turned and
// faded; or the text drawn, shadowed, turned and faded), kept in the prepared watermark's bounded
// cache and shrunk until it fits the picture.
//
// Contract:
// - A `Mark` never changes once made and is shared by reference counting; the compositors read it
//   without locks.
// - `MarkCache` holds at most 64 marks and 96 MiB (one larger mark may stay alone), evicting the
//   oldest insertion first. Each size is rendered once: a second thread asking for a size being
//   rendered waits for that render instead of making its own copy. The lock is never held while
//   rendering.
// - Memory: one render's working memory (its intermediate rasters and float planes together) is
//   bounded by MARK_RENDER_MAX_BYTES before anything is allocated. A mark that would need more is
//   drawn smaller (an oblique text first loses its double-size drawing, then the size shrinks), so
//   it keeps its look. mark_memory_bound tells a caller up front what stamping one picture may add.
// - mark_for_image may be called from any number of threads on one PreparedWatermark at once.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/records/watermark_options.h"
#include "core/watermark/placement.h"
#include "core/watermark/raster.h"

namespace lumeto {

inline constexpr size_t MARK_CACHE_MAX_ENTRIES = 64;
inline constexpr uint64_t MARK_CACHE_MAX_BYTES = 100663296;
inline constexpr uint64_t MARK_RENDER_MAX_BYTES = 134217728;
inline constexpr float TEXT_MARK_MIN_SIZE = 16.0f;
inline constexpr float LOGO_MARK_MIN_WIDTH = 1.0f;
inline constexpr unsigned MARK_FIT_MAX_STEPS = 16;

using Mark = std::shared_ptr<const RgbaRaster>;

class MarkCache {
 public:
  // The cached mark for `key`, or the one `render` makes (called outside the lock).
  template <class Render>
  Mark get_or_render(uint32_t key, Render&& render);

  size_t size() const;
  uint64_t total_bytes() const;
  bool contains(uint32_t key) const;

 private:
  Mark insert_locked(uint32_t key, Mark mark);

  mutable std::mutex lock_;
  std::condition_variable rendered_;
  std::map<uint32_t, Mark> entries_;
  std::deque<uint32_t> order_;
  std::set<uint32_t> rendering_;
  uint64_t total_ = 0;
};

// A watermark made ready for drawing: the normalised settings, the logo for the image kind, and the
// mark cache. Shared read-only by every worker of a job; only the cache changes.
struct PreparedWatermark {
  WatermarkOptions options;                // normalised
  std::shared_ptr<const RgbaRaster> logo;  // premultiplied; image kind only
  bool tiled = false;
  mutable MarkCache cache;
};

struct MarkPlacement {
  Mark mark;
  MarkPosition position;  // the single mark's top-left pixel; computed in tiled mode too
};

MarkPlacement mark_for_image(const PreparedWatermark& wm, uint32_t width, uint32_t height);

// The mark for target size t (a logo's width, or four times the text's font size in px).
RgbaRaster render_mark(const PreparedWatermark& wm, uint32_t t);

// The text shadow's offset (right and down) and blur radius for a font size in px.
struct TextShadow {
  int32_t offset = 1;
  uint32_t blur = 1;
};
TextShadow text_shadow(float px);

RgbaRaster add_soft_shadow(const RgbaRaster& src, int32_t dx, int32_t dy, uint32_t blur, float alpha);

// What getting the mark for a picture of this size may hold at its peak: one render's working
// memory (at most MARK_RENDER_MAX_BYTES) beside the mark of the previous fitting step, which is no
// larger. The memory to ask of a budget, with the picture's own, before stamping it.
uint64_t mark_memory_bound(const PreparedWatermark& wm, uint32_t width, uint32_t height);

// How a render will be made; exposed for the memory tests.
struct MarkRenderPlan {
  float draw_px = 0;   // text: the font size drawn (before halving); logo: the width
  bool halve = false;  // text: drawn at double size, halved after turning
  uint64_t peak_bytes = 0;
};
MarkRenderPlan plan_mark_render(const PreparedWatermark& wm, uint32_t t);

// ---- template body -------------------------------------------------------------------------------

template <class Render>
Mark MarkCache::get_or_render(uint32_t key, Render&& render) {
  {
    std::unique_lock g(lock_);
    rendered_.wait(g, [&] { return !rendering_.count(key); });
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    rendering_.insert(key);
  }
  Mark mark;
  try {
    mark = std::make_shared<const RgbaRaster>(render());
  } catch (...) {
    std::lock_guard g(lock_);
    rendering_.erase(key);
    rendered_.notify_all();
    throw;
  }
  std::lock_guard g(lock_);
  rendering_.erase(key);
  Mark out = insert_locked(key, std::move(mark));
  rendered_.notify_all();
  return out;
}

}  // namespace lumeto

/*
 * Checks mark sizes, shadow, cache and memory use through the public functions, mostly with
 * numbers worked out by hand. The two helpers build a PreparedWatermark from normalised options,
 * and the tests then read the raster, the plan or the cache keys. The last test compares the
 * process's measured memory with the bound computed beforehand.
 */
#include "core/watermark/marks.h"

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/testing/sanitizer.h"
#include "core/watermark/fonts.h"
#include "core/watermark/normalize.h"

namespace lumeto {
namespace {

std::shared_ptr<PreparedWatermark> text_mark(WatermarkOptions o) {
  auto wm = std::make_shared<PreparedWatermark>();
  o.enabled = true;
  o.kind = WmKind::text;
  wm->options = normalize_watermark_options(o);
  wm->tiled = wm->options.mode == WmMode::tiled;
  return wm;
}

// The raster is filled here instead of being read from the path. Opaque white is valid
// premultiplied data, as no colour byte exceeds its alpha.
std::shared_ptr<PreparedWatermark> logo_mark(uint32_t w, uint32_t h, WatermarkOptions o) {
  auto wm = std::make_shared<PreparedWatermark>();
  o.enabled = true;
  o.kind = WmKind::image;
  o.image.path = "/logo.png";
  wm->options = normalize_watermark_options(o);
  wm->tiled = wm->options.mode == WmMode::tiled;
  RgbaRaster logo(w, h);
  std::fill(logo.data.begin(), logo.data.end(), 255);
  wm->logo = std::make_shared<const RgbaRaster>(std::move(logo));
  return wm;
}

// The text size is a percentage of the shorter side: 5 percent of 3000 is 150 px, times four gives
// key 600. The first target is cached before any shrinking, so the key is there even if the mark
// had to be fitted.
TEST(WatermarkMarks, TargetSizesAndShadow) {
  WatermarkOptions o;
  o.text.content = "Lumeto";
  o.text.sizePct = 5;
  auto wm = text_mark(o);
  mark_for_image(*wm, 4000, 3000);
  EXPECT_TRUE(wm->cache.contains(600));  // font size 150 px
  EXPECT_EQ(text_shadow(150).offset, 6);
  EXPECT_EQ(text_shadow(150).blur, 8u);  // 7.5 taken as 8
  auto small = text_mark(o);
  mark_for_image(*small, 100, 50);
  EXPECT_TRUE(small->cache.contains(16));  // 10 raised to the floor (font size 4 px)
}

TEST(WatermarkMarks, LogoSizesAndTheShrinkLoop) {
  struct Row {
    const char* name;
    uint32_t lw, lh;
    float width_pct;
    WmMode mode;
    uint32_t W, H, mw, mh;
  };
  // The second row's 0.6 pixels are raised to a width of 1, and the height of 0.5 also ends at 1.
  // The last row starts at 400 and, with the full height of 100 as its box, takes one step to 0.98
  // of that.
  const Row rows[] = {
      {"20 percent of 1000", 400, 200, 20, WmMode::single, 1000, 1000, 200, 100},
      {"floor of one pixel", 400, 200, 20, WmMode::single, 3, 3, 1, 1},
      {"shrunk into the margins", 400, 400, 40, WmMode::single, 1000, 100, 92, 92},
      {"tiled may reach the edges", 400, 400, 40, WmMode::tiled, 1000, 100, 98, 98},
  };
  for (const auto& r : rows) {
    WatermarkOptions o;
    o.image.widthPct = r.width_pct;
    o.image.opacity = 1;
    // Tiled mode reads the tile settings, and a turn there would change the expected sizes.
    o.tile.rotation = 0;
    o.tile.opacity = 1;
    o.mode = r.mode;
    auto wm = logo_mark(r.lw, r.lh, o);
    const MarkPlacement p = mark_for_image(*wm, r.W, r.H);
    EXPECT_EQ(p.mark->width, r.mw) << r.name;
    EXPECT_EQ(p.mark->height, r.mh) << r.name;
  }
}

TEST(WatermarkMarks, ObliqueTextIsDrawnDoubleAndHalved) {
  struct Row {
    float rotation;
    bool halve;
  };
  for (const Row r : {Row{0, false}, Row{90, false}, Row{-180, false}, Row{45, true}, Row{-30, true}}) {
    WatermarkOptions o;
    o.text.content = "ab";
    o.text.rotation = r.rotation;
    // Target 400 is a 100 px font, small enough that the memory limit does not take the double
    // size away.
    const MarkRenderPlan plan = plan_mark_render(*text_mark(o), 400);
    EXPECT_EQ(plan.halve, r.halve) << r.rotation;
    EXPECT_EQ(plan.draw_px, r.halve ? 200.0f : 100.0f) << r.rotation;
  }
}

TEST(WatermarkMarks, SoftShadowGrowsTheRasterAndFallsBelowRight) {
  RgbaRaster dot(3, 3);
  std::fill(dot.data.begin(), dot.data.end(), 255);
  RgbaRaster s = add_soft_shadow(dot, 2, 2, 1, 0.6f);
  // The larger offset plus three times the blur, as the function computes it.
  const uint32_t e = 2 + 3;
  EXPECT_EQ(s.width, 3 + 2 * e + 4);
  EXPECT_EQ(s.px(e + 2, e + 2)[3], 255);  // the input laid over its shadow
  // The dot covers 7 to 9 on both axes and its shadow, before blurring, 9 to 11, so pixel 11 can
  // only be shadow.
  EXPECT_GT(s.px(e + 6, e + 6)[3], 0);    // shadow below right
  EXPECT_EQ(s.px(e + 6, e + 6)[0], 0);    // and black
  EXPECT_EQ(s.px(0, 0)[3], 0);
  // Premultiplied data must keep each colour byte at or below its alpha.
  for (size_t i = 0; i < s.data.size(); i += 4)
    for (int c = 0; c < 3; ++c) EXPECT_LE(s.data[i + size_t(c)], s.data[i + 3]);
}

TEST(WatermarkMarks, CacheEvictsTheOldestAndKeepsOneOversizedMark) {
  MarkCache cache;
  for (uint32_t k = 1; k <= 65; ++k) cache.get_or_render(k, [] { return RgbaRaster(1, 1); });
  EXPECT_EQ(cache.size(), MARK_CACHE_MAX_ENTRIES);
  EXPECT_FALSE(cache.contains(1));
  EXPECT_TRUE(cache.contains(65));
  MarkCache big;
  big.get_or_render(1, [] { return RgbaRaster(10, 10); });
  // At 104000000 bytes this mark alone exceeds the limit. It pushes out key 1 and then stays,
  // because the loop stops at one entry.
  const Mark huge = big.get_or_render(2, [] { return RgbaRaster(5200, 5000); });  // above 96 MiB
  EXPECT_EQ(big.size(), 1u);
  EXPECT_TRUE(big.contains(2));
  EXPECT_EQ(big.total_bytes(), huge->byte_len());
}

TEST(WatermarkMarks, OneSizeIsRenderedOnceWhileOthersWait) {
  MarkCache cache;
  std::atomic<int> renders{0};
  std::vector<Mark> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      got[i] = cache.get_or_render(7, [&] {
        ++renders;
        // The pause gives the other threads time to arrive during the render. One that comes later
        // finds the cached mark, so the count is 1 either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return RgbaRaster(4, 4);
      });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(renders.load(), 1);
  for (const auto& m : got) EXPECT_EQ(m.get(), got[0].get());
}

// Returns the number after the key; stoull skips the blanks and stops at the unit. A missing file
// or key gives 0, and the caller then skips its comparison.
uint64_t status_kib(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size()));
  }
  return 0;
}

// A 500-character tiled line on a 6000 x 4000 picture would need gigabytes drawn as written (double
// size, two float shadow planes, a rotation canvas around the whole line); its render stays within
// the bound computed before allocating, measured as the process's peak resident memory.
TEST(WatermarkMarks, LongTiledLineStaysWithinItsBound) {
  WatermarkOptions o;
  o.mode = WmMode::tiled;
  o.text.content.clear();
  for (int i = 0; i < 50; ++i) o.text.content += "Lumeto \u0E17\u0E35\u0E48";  // 500 characters
  auto wm = text_mark(o);
  // A text shortened by normalising would make the memory check too easy.
  ASSERT_EQ(wm->options.text.content.size(), o.text.content.size());
  const uint64_t bound = mark_memory_bound(*wm, 6000, 4000);
  EXPECT_LE(bound, 2 * MARK_RENDER_MAX_BYTES);
  const bool measurable = !testing::kShadowMemory && std::ofstream("/proc/self/clear_refs") << "5";
  // Loads the fonts before the baseline is read, so their one-time cost is not charged to the
  // render.
  embedded_fonts();
  const uint64_t before = status_kib("VmRSS:") * 1024;
  // Resets the peak counter, so VmHWM covers only what follows.
  if (measurable) std::ofstream("/proc/self/clear_refs") << "5";
  const MarkPlacement p = mark_for_image(*wm, 6000, 4000);
  const uint64_t peak = status_kib("VmHWM:") * 1024;
  EXPECT_GT(p.mark->width, 1000u);
  EXPECT_LE(p.mark->byte_len(), bound);
  // The subtraction is unsigned, so it is done only when the peak lies above the baseline. The
  // extra 16 MiB leave room for memory outside the rasters.
  if (measurable && peak > before) {
    EXPECT_LE(peak - before, bound + (16u << 20)) << "peak " << (peak - before) << " bound " << bound;
  }
}

}  // namespace
}  // namespace lumeto

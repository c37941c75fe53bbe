// The page's pictures of a 24-megapixel JPEG: the gallery thumbnail cold (decoded) and cached (read
// from the preview cache), against libjpeg-turbo decoding the same bytes alone; and the edited
// preview of a whole recipe (crop, enhancement, text watermark, target size) at 1600 px.
#include <benchmark/benchmark.h>

#include "bench/detailed_picture.h"
#include "bench/libjpeg_alone.h"
#include "core/json/record.h"
#include "core/preview/preview.h"
#include "core/testing/pictures.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using bench::detailed;

struct Setup {
  testing::TempDir dir;
  std::string path = dir / "big.jpg";
  std::vector<uint8_t> bytes;
  PreviewCache cache = ensure_cache_dir(dir / "thumbs");
  LocalFs fs;
  MemoryBudget budget{6ull << 30};
  BudgetWaits waits{PREVIEW_BUDGET_WAITS};
  Setup() {
    const std::string jpeg = testing::encode_jpeg(detailed(6000, 4000), 90);
    dir.put("big.jpg", jpeg);
    bytes.assign(jpeg.begin(), jpeg.end());
  }
  PreviewContext context() { return PreviewContext{fs, budget, waits}; }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_LibjpegAlone(benchmark::State& state) {
  std::vector<uint8_t> out;
  for (auto _ : state) {
    bench::libjpeg_decode_rgb(setup().bytes, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LibjpegAlone)->Unit(benchmark::kMillisecond);

void BM_ThumbnailCold(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    state.PauseTiming();
    clear_preview_cache(s.cache);
    state.ResumeTiming();
    auto r = get_thumbnail_job(s.context(), s.cache, s.path, 256);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ThumbnailCold)->Unit(benchmark::kMillisecond);

void BM_ThumbnailCached(benchmark::State& state) {
  Setup& s = setup();
  (void)get_thumbnail_job(s.context(), s.cache, s.path, 256);
  for (auto _ : state) {
    auto r = get_thumbnail_job(s.context(), s.cache, s.path, 256);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ThumbnailCached)->Unit(benchmark::kMillisecond);

void BM_PreviewEdit1600(benchmark::State& state) {
  Setup& s = setup();
  ResizeOptions o;
  o.width = 1600;
  o.height = 1600;
  o.keepAspect = true;
  auto edit = json::read_file_text<EditOptions>(
      R"({"compress":{"targetBytes":400000},)"
      R"("crop":{"enabled":true,"aspect":{"kind":"free"},"rect":{"x":0.05,"y":0.05,"w":0.9,"h":0.9}},)"
      R"("enhance":{"enabled":true,"light":{"brightness":10.0,"contrast":5.0},"sharpen":{"enabled":true,"amount":60.0}},)"
      R"("watermark":{"enabled":true,"kind":"text","text":{"content":"Lumeto","sizePct":8.0}}})");
  if (!edit) {
    state.SkipWithError(edit.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto r = preview_edit_job(s.context(), s.path, o, *edit, 1600);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PreviewEdit1600)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumeto

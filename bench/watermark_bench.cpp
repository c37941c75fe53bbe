// Tiled text watermarks on a 24-megapixel picture: preparing the watermark (once per job), stamping
// a picture whose mark must first be rendered (the first picture of a size), and stamping with the
// mark already cached (every further picture of that size). Times are per picture, one thread; the
// picture's copy into the call is inside the timing of both stamps and is measured alone as
// "copy" so it can be subtracted.
#include <benchmark/benchmark.h>

#include "core/io/fs.h"
#include "core/watermark/fonts.h"
#include "core/watermark/watermark.h"

namespace lumeto {
namespace {

constexpr uint32_t W = 6000, H = 4000;

WatermarkOptions tiled_text() {
  WatermarkOptions o;
  o.enabled = true;
  o.mode = WmMode::tiled;
  o.text.content = "Lumeto \u0E17\u0E35\u0E48\u0E19\u0E35\u0E48 \u0E19\u0E49\u0E33";
  return o;
}

Image picture() {
  Image img(W, H, PixelLayout::Rgb8);
  for (size_t i = 0; i < img.data.size(); ++i) img.data[i] = uint8_t(i * 2654435761u >> 24);
  return img;
}

void Prepare(benchmark::State& state) {
  LocalFs fs;
  embedded_fonts();  // once per process, not per job
  for (auto _ : state) benchmark::DoNotOptimize(prepare_watermark(fs, tiled_text()));
}
BENCHMARK(Prepare)->Unit(benchmark::kMillisecond);

void ApplyRenderingTheMark(benchmark::State& state) {
  LocalFs fs;
  const Image src = picture();
  for (auto _ : state) {
    state.PauseTiming();
    auto wm = prepare_watermark(fs, tiled_text());
    state.ResumeTiming();
    benchmark::DoNotOptimize(apply_watermark(**wm, src));
  }
}
BENCHMARK(ApplyRenderingTheMark)->Unit(benchmark::kMillisecond);

void ApplyCachedMark(benchmark::State& state) {
  LocalFs fs;
  const Image src = picture();
  auto wm = prepare_watermark(fs, tiled_text());
  (void)apply_watermark(**wm, src);
  for (auto _ : state) benchmark::DoNotOptimize(apply_watermark(**wm, src));
}
BENCHMARK(ApplyCachedMark)->Unit(benchmark::kMillisecond);

void Copy(benchmark::State& state) {
  const Image src = picture();
  for (auto _ : state) benchmark::DoNotOptimize(Image(src));
}
BENCHMARK(Copy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumeto

// Enhancement, deblurring and auto-centring on generated pictures. The counter "ms_per_MP" is the
// wall time in milliseconds per megapixel of input.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "core/frame/autocenter.h"
#include "core/enhance/deblur.h"
#include "core/enhance/enhance.h"

namespace lumeto {
namespace {

// A soft photograph-like picture: smooth colour gradients with blurred shapes.
Image photo(uint32_t w, uint32_t h, PixelLayout layout) {
  Image img(w, h, layout);
  const unsigned ch = channel_count(layout);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.row(y) + size_t(x) * ch;
      const double dx = double(x) - w / 2.0, dy = double(y) - h / 2.0;
      // Distance from the centre in units of a third of the width: at 2000 x 1500 a corner lies
      // 1250 pixels out, so r is about 1.9.
      const double r = std::sqrt(dx * dx + dy * dy) / (w / 3.0);
      // A logistic step: nearly 1 at the centre, 0.5 at r = 1 and close to 0 beyond, which gives
      // the disc its soft edge.
      const double blob = 1.0 / (1.0 + std::exp((r - 1.0) * 12.0));
      // The terms keep red within 10 to 230, green within 60 to 180 and blue within 90 to 170, so
      // the casts never wrap.
      p[0] = uint8_t(40 + 160 * blob + 30 * std::sin(x * 0.01));
      p[1] = uint8_t(60 + 120 * blob * (0.5 + 0.5 * std::cos(y * 0.013)));
      p[2] = uint8_t(90 + 80 * (1 - blob));
      // Opaque up to r = 0.95, transparent from 1.05, with a linear ramp between: r = 1 gives
      // about half.
      if (ch == 4) p[3] = uint8_t(255 * std::min(1.0, std::max(0.0, (1.05 - r) * 10)));
    }
  return img;
}

// Runs `step` under the benchmark loop and reports milliseconds per megapixel of `img`.
template <class Step>
void per_megapixel(benchmark::State& state, const Image& img, Step step) {
  double ms = 0;
  for (auto _ : state) {
    // Timed separately from the benchmark's own clock so that only the step counts.
    const auto t0 = std::chrono::steady_clock::now();
    step();
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  // For 3 megapixels, 10 iterations taking 600 ms in total give 600 / 30 = 20 ms per megapixel.
  state.counters["ms_per_MP"] = ms / (double(state.iterations()) * double(img.pixel_count()) / 1e6);
}

void BM_EnhanceWithSharpen(benchmark::State& state) {
  const Image src = photo(2000, 1500, PixelLayout::Rgb8);
  EnhanceOptions o;
  o.enabled = true;
  o.autoSpec.enabled = true;
  o.light.contrast = 15;
  o.light.saturation = 10;
  o.sharpen = {true, 80, 1.2f, 3};
  const unsigned threads = unsigned(state.range(0));
  per_megapixel(state, src, [&] { benchmark::DoNotOptimize(enhance_image(src, o, threads)); });
}
BENCHMARK(BM_EnhanceWithSharpen)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_Deblur(benchmark::State& state) {
  const Image src = photo(2000, 1500, PixelLayout::Rgb8);
  // Benchmark arguments are integers, so 15 stands for a sigma of 1.5 and 40 for 4.0.
  const float sigma = float(state.range(0)) / 10.0f;
  const unsigned threads = unsigned(state.range(1));
  Image img = src;
  per_megapixel(state, src, [&] {
    // The channel count of 3 must agree with the Rgb8 layout of the source.
    const Status<> done = deblur_image(img.data.data(), img.data.size(), img.width, img.height, 3,
                                       {DeblurMode::manual, sigma, 0.7f}, threads);
    if (!done) state.SkipWithError(done.error().message.c_str());
    benchmark::DoNotOptimize(img.data.data());
  });
}
// Sigma in tenths of a pixel, then the thread count.
BENCHMARK(BM_Deblur)->ArgNames({"sigma10", "threads"})->ArgsProduct({{15, 40}, {1, 8}})->Unit(benchmark::kMillisecond);

void BM_AutoCenter(benchmark::State& state) {
  // The four-channel layout gives this input the soft alpha edge that photo() writes only there.
  const Image src = photo(2000, 1500, PixelLayout::Rgba8);
  AutoCenterOptions o;
  o.enabled = true;
  const unsigned threads = unsigned(state.range(0));
  per_megapixel(state, src, [&] { benchmark::DoNotOptimize(autocenter_image(src, o, true, threads)); });
}
BENCHMARK(BM_AutoCenter)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumeto

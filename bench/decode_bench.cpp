// Decoding in the export's hot path: open_image on a 24-megapixel JPEG (upright and with a
// quarter-turn orientation) against libjpeg-turbo decoding the same bytes with no file system,
// EXIF or layout work around it; probing; a PNG and a lossless WebP of 6 megapixels.
#include <benchmark/benchmark.h>

#include "bench/detailed_picture.h"
#include "bench/libjpeg_alone.h"
#include "core/image/exif.h"
#include "core/codec/probe.h"
#include "core/testing/memory_fs.h"
#include "core/testing/pictures.h"

namespace lumeto {
namespace {

using bench::detailed;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

const testing::MemoryFs& files() {
  static const testing::MemoryFs* fs = [] {
    auto* f = new testing::MemoryFs;
    const Image big = detailed(6000, 4000);
    // Camera-like 4:2:0 chroma, as the shared helper keeps full chroma for tiny pictures.
    f->put("big.jpg", bytes_of(testing::encode_jpeg(big, 90)));
    f->put("turned.jpg", bytes_of(testing::encode_jpeg(big, 90, testing::exif_block(6))));
    const Image mid = detailed(3000, 2000);
    f->put("mid.png", bytes_of(testing::encode_png(mid)));
    f->put("mid.webp", bytes_of(testing::encode_webp(mid)));
    return f;
  }();
  return *fs;
}

void BM_OpenImage(benchmark::State& state, const char* path) {
  const auto& fs = files();
  for (auto _ : state) {
    auto pic = open_image(fs, path);
    if (!pic) state.SkipWithError(pic.error().message.c_str());
    benchmark::DoNotOptimize(pic);
  }
}
BENCHMARK_CAPTURE(BM_OpenImage, jpeg_24mp, "big.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenImage, jpeg_24mp_quarter_turn, "turned.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenImage, png_6mp, "mid.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenImage, webp_lossless_6mp, "mid.webp")->Unit(benchmark::kMillisecond);

// The peer: libjpeg-turbo straight from memory into one buffer.
void BM_LibjpegAlone(benchmark::State& state) {
  const std::vector<uint8_t> bytes = files().bytes("big.jpg");
  std::vector<uint8_t> out;
  for (auto _ : state) {
    bench::libjpeg_decode_rgb(bytes, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LibjpegAlone)->Unit(benchmark::kMillisecond);

void BM_ProbeJpeg(benchmark::State& state) {
  const auto& fs = files();
  for (auto _ : state) benchmark::DoNotOptimize(probe_image(fs, "turned.jpg"));
}
BENCHMARK(BM_ProbeJpeg)->Unit(benchmark::kMicrosecond);

void BM_QuarterTurn(benchmark::State& state) {
  const Image src = detailed(6000, 4000);
  for (auto _ : state) {
    Image copy = src;
    benchmark::DoNotOptimize(apply_orientation(std::move(copy), 6));
  }
}
BENCHMARK(BM_QuarterTurn)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumeto

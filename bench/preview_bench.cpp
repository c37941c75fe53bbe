// The page's pictures of a 24-megapixel JPEG: the gallery thumbnail cold (decoded) and cached (read
// from the preview cache), against libjpeg-turbo decoding the same bytes alone; and the edited
// preview of a whole recipe (crop, enhancement, text watermark, target size) at 1600 px.
//
// The cold thumbnail is timed interleaved with its peer, libjpeg-turbo decoding the same file whole
// from memory (no file system, EXIF or layout work), so both see the same machine: `vs_decode` is the
// thumbnail's time over the peer's (the goal is at most 1.5). The thumbnail decodes the JPEG reduced;
// `psnr_dB` compares it with the thumbnail made from the whole decode, so that a faster but worse
// picture shows. Inside the thumbnail's time: the file read, probe, budget, decode, area average,
// JPEG encode and cache store; outside it: clearing the cache (the CPU column counts the peer and
// the clearing too). Two files: 4:4:4 chroma, and 4:2:0 as cameras write it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "bench/detailed_picture.h"
#include "bench/libjpeg_alone.h"
#include "core/codec/probe.h"
#include "core/json/record.h"
#include "core/preview/live.h"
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
  std::vector<uint8_t> camera_bytes;
  PreviewCache cache = ensure_cache_dir(dir / "thumbs");
  LocalFs fs;
  MemoryBudget budget{6ull << 30};
  BudgetWaits waits{PREVIEW_BUDGET_WAITS};
  LivePreview live{budget};
  Setup() {
    const Image picture = detailed(6000, 4000);
    const std::string jpeg = testing::encode_jpeg(picture, 90);
    dir.put("big.jpg", jpeg);
    bytes.assign(jpeg.begin(), jpeg.end());
    const std::string camera = testing::encode_jpeg(picture, 90, {}, false, false, testing::JpegChroma::subsampled420);
    dir.put("camera.jpg", camera);
    camera_bytes.assign(camera.begin(), camera.end());
  }
  PreviewContext context() { return PreviewContext{fs, budget, waits, live}; }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_LibjpegAlone(benchmark::State& state) {
  const Setup& s = setup();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    bench::libjpeg_decode_rgb(s.bytes, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LibjpegAlone)->Unit(benchmark::kMillisecond);

double psnr(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.layout != b.layout) return 0;
  double se = 0;
  for (size_t k = 0; k < a.data.size(); ++k) {
    const double d = double(a.data[k]) - double(b.data[k]);
    se += d * d;
  }
  const double mse = se / double(a.data.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

void BM_ThumbnailCold(benchmark::State& state, const char* name, uint32_t edge) {
  Setup& s = setup();
  const std::string path = s.dir / name;
  const std::vector<uint8_t>& bytes = std::string(name) == "camera.jpg" ? s.camera_bytes : s.bytes;
  std::vector<uint8_t> peer_out;
  double thumb_s = 0, peer_s = 0;
  Result<EncodedPreview> made = core_error(CoreErrorKind::internal, "not run");
  for (auto _ : state) {
    clear_preview_cache(s.cache);
    const auto t0 = std::chrono::steady_clock::now();
    bench::libjpeg_decode_rgb(bytes, peer_out);
    benchmark::DoNotOptimize(peer_out.data());
    const auto t1 = std::chrono::steady_clock::now();
    made = get_thumbnail_job(s.context(), s.cache, path, edge);
    benchmark::DoNotOptimize(made);
    const auto t2 = std::chrono::steady_clock::now();
    if (!made) {
      state.SkipWithError(made.error().message.c_str());
      return;
    }
    peer_s += std::chrono::duration<double>(t1 - t0).count();
    thumb_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["peer_ms"] = 1e3 * peer_s / double(state.iterations());
  state.counters["vs_decode"] = thumb_s / peer_s;
  // The same thumbnail from the whole picture, as made before the reduced decode.
  auto whole = open_image(s.fs, path);
  auto from_whole = whole ? encode_preview(whole->image, edge, THUMBNAIL_QUALITY, true)
                          : Result<EncodedPreview>(whole.error());
  auto a = from_whole ? decode_image_bytes(from_whole->bytes, 1u << 30) : Result<DecodedPicture>(from_whole.error());
  auto b = decode_image_bytes(made->bytes, 1u << 30);
  state.counters["psnr_dB"] = a && b ? psnr(a->image, b->image) : 0.0;
}
BENCHMARK_CAPTURE(BM_ThumbnailCold, full_chroma_256, "big.jpg", 256)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThumbnailCold, full_chroma_512, "big.jpg", 512)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThumbnailCold, camera_256, "camera.jpg", 256)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThumbnailCold, camera_512, "camera.jpg", 512)->UseManualTime()->Unit(benchmark::kMillisecond);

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

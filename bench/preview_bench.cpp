// The page's pictures of a 24-megapixel JPEG: the gallery thumbnail cold (decoded) and cached (read
// from the preview cache), against libjpeg-turbo decoding the same bytes alone; the first edited
// preview of a picture with a whole recipe (crop, enhancement, text watermark, target size) at
// 1600 px; and a recipe change on the active picture against its first preview.
//
// The cold thumbnail is timed interleaved with its peer, libjpeg-turbo decoding the same file whole
// from memory (no file system, EXIF or layout work), so both see the same machine: `vs_decode` is the
// thumbnail's time over the peer's (the goal is at most 1.5). The thumbnail decodes the JPEG reduced;
// `psnr_dB` compares it with the thumbnail made from the whole decode, so that a faster but worse
// picture shows. Inside the thumbnail's time: the file read, probe, budget, decode, area average,
// JPEG encode and cache store; outside it: clearing the cache (the CPU column counts the peer and
// the clearing too). Two files: 4:4:4 chroma, and 4:2:0 as cameras write it.
//
// The recipe change (a brightness slider step) is timed interleaved with the first preview of the
// same picture, both the whole preview_edit job as the command runs it (the calling thread and the
// compute executor's bands; CPU is the whole process's): the first one decodes the file (its kept
// source dropped before it, outside the timing), the change runs on the source the first one kept.
// Medians and ranges of both; `change_over_first` is the ratio of the medians (the goal is at most
// 0.5). Before timing, a change is checked to show the very bytes a first preview of its recipe
// shows. The file is a camera-like 6000 x 4000 JPEG at quality 92, 4:2:0 (`file_bpp`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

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

// A camera-like picture: smooth light and shapes under fine texture and sensor noise, which at
// quality 92 with 4:2:0 chroma takes near 2.9 bits a pixel, as a camera's JPEG does.
Image camera_like(uint32_t w, uint32_t h) {
  Image im(w, h, PixelLayout::Rgb8);
  uint32_t state = 12345;
  const auto noise = [&] {
    state = state * 1664525u + 1013904223u;
    const int a = int((state >> 24) % 20), b = int((state >> 12) % 20);
    return a + b - 19;  // a triangle between -19 and 19
  };
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = im.row(y);
    for (uint32_t x = 0; x < w; ++x) {
      const double light = 70 + 110 * double(x) / w + 40 * std::sin(double(y) / h * 3.1);
      const bool block = ((x / 420) + (y / 380)) % 3 == 0;
      const double texture = 14 * std::sin(x * 0.9 + std::sin(y * 0.05) * 4) * std::cos(y * 0.7);
      for (int c = 0; c < 3; ++c) {
        const double v = light * (c == 0 ? 1.0 : c == 1 ? 0.85 : 0.7) + (block ? 35 - 20 * c : 0) + texture + noise();
        row[size_t(x) * 3 + size_t(c)] = uint8_t(std::clamp(v, 0.0, 255.0));
      }
    }
  }
  return im;
}

struct Setup {
  testing::TempDir dir;
  std::string path = dir / "big.jpg";
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> camera_bytes;
  uint64_t photo_bytes = 0;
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
    const std::string photo = testing::encode_jpeg(camera_like(6000, 4000), 92, {}, false, false,
                                                   testing::JpegChroma::subsampled420);
    dir.put("photo.jpg", photo);
    photo_bytes = photo.size();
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
    // A first preview every time: the source kept by the last one is let go outside the timing.
    state.PauseTiming();
    s.live.drop_source();
    state.ResumeTiming();
    auto r = preview_edit_job(s.context(), s.path, o, *edit, 1600);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PreviewEdit1600)->Unit(benchmark::kMillisecond);

// The page's recipe with the brightness slider at `step`.
EditOptions slider_recipe(int step) {
  auto edit = json::read_file_text<EditOptions>(
      R"({"compress":{"targetBytes":400000},)"
      R"("crop":{"enabled":true,"aspect":{"kind":"free"},"rect":{"x":0.05,"y":0.05,"w":0.9,"h":0.9}},)"
      R"("enhance":{"enabled":true,"light":{"brightness":)" +
      std::to_string(step) +
      R"(.0,"contrast":5.0},"sharpen":{"enabled":true,"amount":60.0}},)"
      R"("watermark":{"enabled":true,"kind":"text","text":{"content":"Lumeto","sizePct":8.0}}})");
  return edit ? *edit : EditOptions{};
}

// The whole process's: the preview's bands run on the compute executor's threads too.
double cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Spread {
  double median = 0, low = 0, high = 0;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? Spread{} : Spread{v[v.size() / 2], v.front(), v.back()};
}

void BM_PreviewRecipeChange(benchmark::State& state) {
  Setup& s = setup();
  const std::string path = s.dir / "photo.jpg";
  ResizeOptions o;
  o.width = 1600;
  o.height = 1600;
  o.keepAspect = true;
  // The output check: a change on the kept source shows what a first preview of its recipe shows.
  for (int step : {10, 11}) {
    s.live.drop_source();
    auto first = preview_edit_job(s.context(), path, o, slider_recipe(step), 1600);
    auto change = preview_edit_job(s.context(), path, o, slider_recipe(step + 1), 1600);
    s.live.drop_source();
    auto cold = preview_edit_job(s.context(), path, o, slider_recipe(step + 1), 1600);
    if (!first || !change || !cold || change->preview.bytes != cold->preview.bytes ||
        change->encodedBytes != cold->encodedBytes) {
      state.SkipWithError("a recipe change on the kept source shows other bytes than a first preview");
      return;
    }
  }
  std::vector<double> first_ms, change_ms, first_cpu_ms, change_cpu_ms;
  int step = 0;
  for (auto _ : state) {
    s.live.drop_source();
    const double c0 = cpu_s();
    const auto t0 = std::chrono::steady_clock::now();
    auto first = preview_edit_job(s.context(), path, o, slider_recipe(step % 20), 1600);
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = cpu_s();
    auto change = preview_edit_job(s.context(), path, o, slider_recipe(step % 20 + 1), 1600);
    const auto t2 = std::chrono::steady_clock::now();
    const double c2 = cpu_s();
    ++step;
    if (!first || !change) {
      state.SkipWithError((first ? change : first).error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(change->preview.bytes.data());
    first_ms.push_back(1e3 * std::chrono::duration<double>(t1 - t0).count());
    change_ms.push_back(1e3 * std::chrono::duration<double>(t2 - t1).count());
    first_cpu_ms.push_back(1e3 * (c1 - c0));
    change_cpu_ms.push_back(1e3 * (c2 - c1));
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  const Spread f = spread(first_ms), c = spread(change_ms);
  state.counters["first_ms"] = f.median;
  state.counters["first_lo"] = f.low;
  state.counters["first_hi"] = f.high;
  state.counters["change_ms"] = c.median;
  state.counters["change_lo"] = c.low;
  state.counters["change_hi"] = c.high;
  state.counters["first_cpu_ms"] = spread(first_cpu_ms).median;
  state.counters["change_cpu_ms"] = spread(change_cpu_ms).median;
  state.counters["change_over_first"] = f.median > 0 ? c.median / f.median : 0.0;
  state.counters["file_bpp"] = 8.0 * double(s.photo_bytes) / (6000.0 * 4000.0);
}
BENCHMARK(BM_PreviewRecipeChange)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumeto

// Background removal: one run of the embedded segmentation model on one thread (the prepared graph
// on a fixed input); one picture end to end as the background-removal job does it (decode with
// the fingerprint taken beside the decoder, what is left of it beside the model run and the mask's
// PNG; input resampling from the decoded pixels and the mask scaled back, both in row bands on the
// compute executor; both mask files stored) against decoding the same JPEG alone with open_image;
// and the job itself (the command's, in this process, without a page) over several pictures, which
// decodes the next picture while it makes and stores the current one's mask, against decoding the
// same files one after the other. Each pair is timed in turns inside every iteration, so both see
// the same machine; `ratio` is ours over the decode's, per picture. The job's time includes its
// thread, memory reserve, probing and permits; the single picture's leaves those out. The decode
// is libjpeg-turbo's on one thread, as every picture is decoded; ours uses the compute executor's
// threads where the job does. The files are read from the page cache by both.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/commands/ai.h"

#include "bench/detailed_picture.h"
#include "core/codec/probe.h"
#include "core/image/pixels.h"
#include "core/mask/decode.h"
#include "core/mask/store.h"
#include "core/model/background.h"
#include "core/parallel/executor.h"
#include "core/testing/pictures.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<const PreparedGraph> model() {
  static const std::shared_ptr<const PreparedGraph> m = [] {
    ModelSlot slot;
    auto got = slot.get();
    if (!got) std::abort();
    return *got;
  }();
  return m;
}

void BM_ModelRun(benchmark::State& state) {
  const auto m = model();
  std::vector<float> in(MODEL_INPUT_VALUES);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 37) % 256) / 255.0f;
  for (auto _ : state) {
    auto out = m->run(in, {});
    if (!out) state.SkipWithError(out.error().message.c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ModelRun)->Unit(benchmark::kMillisecond);

// The decode's and our times of every iteration, reported per picture.
struct AgainstDecode {
  double decode_s = 0, ours_s = 0;
  // t0 to t1 the decode, t1 to t2 ours.
  void add(benchmark::State& state, Clock::time_point t0, Clock::time_point t1, Clock::time_point t2) {
    decode_s += std::chrono::duration<double>(t1 - t0).count();
    ours_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  void report(benchmark::State& state, size_t pictures_per_iteration) const {
    const double n = static_cast<double>(state.iterations() * pictures_per_iteration);
    state.counters["decode_ms"] = decode_s * 1e3 / n;
    state.counters["picture_ms"] = ours_s * 1e3 / n;
    state.counters["ratio"] = ours_s / decode_s;
  }
};

void BM_PictureAgainstDecode(benchmark::State& state) {
  const auto w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  testing::TempDir dir;
  const std::string path = dir.put("picture.jpg", testing::encode_jpeg(bench::detailed(w, h), 90));
  const std::string store = refine_store_dir(dir.path());
  const LocalFs fs;
  const auto m = model();
  const CancelFlag cancel = make_cancel_flag();
  AgainstDecode timed;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto alone = open_image(fs, path);
    benchmark::DoNotOptimize(alone);
    const auto t1 = Clock::now();
    auto opened = open_image_fingerprinted(fs, path);
    if (!opened) {
      state.SkipWithError(opened.error().message.c_str());
      break;
    }
    const Image& picture = opened->decoded.image;
    uint64_t fingerprint = 0;
    BackgroundResult mask = HasTransparency{};
    Result<std::vector<uint8_t>> png = core_error(CoreErrorKind::internal, "no mask");
    (void)compute_executor().for_each(2, [&](size_t part) {
      if (part == 0) {
        fingerprint = opened->fingerprint.finish(picture);
      } else {
        mask = remove_background(*m, picture, cancel);
        if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&mask)) png = encode_mask_png(*bytes, w, h);
      }
    });
    if (!png) {
      state.SkipWithError(png.error().message.c_str());
      break;
    }
    if (!save_new_refine_mask(store, path, w, h, fingerprint, *png)) {
      state.SkipWithError("cannot store the mask");
      break;
    }
    timed.add(state, t0, t1, Clock::now());
  }
  timed.report(state, 1);
}
BENCHMARK(BM_PictureAgainstDecode)
    ->Args({1600, 1200})
    ->Args({4000, 3000})
    ->Args({6000, 4000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The job over `count` copies of one picture under different names, overwriting their masks.
void BM_JobAgainstDecode(benchmark::State& state) {
  const auto w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  const auto count = static_cast<size_t>(state.range(2));
  testing::TempDir dir;
  const std::string jpeg = testing::encode_jpeg(bench::detailed(w, h), 90);
  std::vector<std::string> paths;
  for (size_t i = 0; i < count; ++i) paths.push_back(dir.put("picture-" + std::to_string(i) + ".jpg", jpeg));
  // The budget of a machine with 8 GB of memory.
  constexpr uint64_t BUDGET = uint64_t{2} << 30;
  App app;
  auto st = std::make_shared<AppState>(BUDGET);
  st->data_dir = dir / "data";
  st->log_dir = dir / "logs";
  AiRuntime rt;
  const auto run_job = [&] {
    if (!start_ai_job(app, st, rt, paths, true)) return false;
    app.activity.wait_idle();
    return true;
  };
  if (!run_job()) {  // loads the model
    state.SkipWithError("the job did not start");
    return;
  }
  const LocalFs fs;
  AgainstDecode timed;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (const std::string& path : paths) {
      auto alone = open_image(fs, path);
      benchmark::DoNotOptimize(alone);
    }
    const auto t1 = Clock::now();
    if (!run_job()) {
      state.SkipWithError("the job did not start");
      break;
    }
    timed.add(state, t0, t1, Clock::now());
  }
  timed.report(state, count);
}
BENCHMARK(BM_JobAgainstDecode)
    ->Args({1600, 1200, 12})
    ->Args({4000, 3000, 6})
    ->Args({6000, 4000, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumeto

// Background removal against its decode, and the model run beside a published runtime, in one run
// of scripts/bench.
//
// The corpus is made here, like a camera's: 6000 x 4000 pictures of a person before a textured
// wall with sensor noise in every pixel, JPEG q92 with 4:2:0 chroma, about 2.9 bits per pixel
// (printed). Each round times, one after the other on the same files (read from the page cache):
//   decode  open_image of every picture on this thread alone, its frame kept from picture to
//           picture (a ScratchScope), so the decode pays no page faults a job would not
//   job     the ai_remove_background job over the same pictures, overwriting their masks, as the
//           command runs it in this process without a page: its thread "lumeto-ai-<id>" and the
//           compute executor's threads; memory reserve, probing, permits, fingerprint, model, mask
//           PNG and mask store writes included
// Wall time is the steady clock; CPU is the process's CPU time (all threads, user and system,
// CLOCK_PROCESS_CPUTIME_ID), so the job's CPU counts every thread it used. A warm-up round loads the
// model first and is not counted. Figures are per picture, the median and range over the rounds;
// the ratios are taken within each round. Every round checks its work: the decode gives each
// picture whole, the job ends every picture "done", and its mask files are byte for byte those of
// the first round (their digest is printed, to compare runs of two builds).
//
// The model run: scripts/bench runs this program and LiteRT.js (scripts/bench-model-peer.mjs) by
// turns, each a process of its own on the same input tensor, each timing only its runs of the
// prepared model on one thread after the same number of warm-up runs (the runtime's WebAssembly is
// compiled again by V8's optimising tier on other threads during its first runs): wall by a
// monotonic clock and the process's CPU time (user and system), as a mean per run over the round's
// runs. The outputs of the two are
// compared value by value, and the run fails when they differ by more than the model tests allow.
//
//   model_bench [PICTURES [ROUNDS]]               background removal; defaults 6 and 5
//   model_bench model-input PICTURE.png IN.f32    the tensor of a 256 x 256 picture, samples / 255
//   model_bench model-run IN.f32 OUT.f32 WARMUP RUNS
//                                                 prints "wall cpu" in seconds per timed run; OUT:
//                                                 the last run's output
//   model_bench model-summary ROUNDS OURS.f32 PEER.f32
//                                                 the table of the rounds (lines "round name wall
//                                                 cpu"), and the outputs' largest difference
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/ai_jobs.h"
#include "app/app.h"
#include "app/app_state.h"
#include "app/host.h"
#include "core/codec/probe.h"
#include "core/image/pixels.h"
#include "core/image/scratch.h"
#include "core/json/value.h"
#include "core/mask/store.h"
#include "core/model/background.h"
#include "core/model/sha256.h"
#include "core/parallel/executor.h"
#include "core/testing/pictures.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

constexpr uint32_t W = 6000, H = 4000;
// The budget of a machine with 8 GB of memory.
constexpr uint64_t BUDGET = uint64_t{2} << 30;

uint32_t mix(uint32_t a) {
  a ^= a >> 16;
  a *= 0x7feb352dU;
  a ^= a >> 15;
  a *= 0x846ca68bU;
  a ^= a >> 16;
  return a;
}

// A head and shoulders before a mottled wall, a woven shirt, and triangular noise of ±18 levels on
// every sample (chroma at half of it): at q92, 4:2:0, about 2.9 bits per pixel, as camera files.
// The rows are made on the compute executor.
Image camera_like(uint32_t w, uint32_t h, uint32_t seed) {
  Image im(w, h, PixelLayout::Rgb8);
  const float cx = float(w) * (0.42f + 0.08f * float(seed % 3)), head_y = float(h) * 0.3f, head_r = float(h) * 0.13f;
  const float shoulder_y = head_y + head_r * 1.25f;
  constexpr float NOISE = 18.0f;
  (void)compute_executor().for_each(h, [&](size_t y) {
    uint8_t* row = im.row(uint32_t(y));
    const float fy = float(y);
    for (uint32_t x = 0; x < w; ++x) {
      const float fx = float(x);
      const float dx = (fx - cx) / (head_r * 0.8f), dy = (fy - head_y) / head_r;
      const bool head = dx * dx + dy * dy <= 1.0f;
      const bool neck = fy > head_y && fy <= shoulder_y && std::fabs(fx - cx) < head_r * 0.4f;
      const bool body = fy > shoulder_y && std::fabs(fx - cx) < head_r * 1.9f + (fy - shoulder_y) * 0.3f;
      const float tex = 10.0f * std::sin(fx * 0.021f + std::sin(fy * 0.013f) * 3.0f) *
                            std::sin(fy * 0.017f + fx * 0.004f) +
                        6.0f * std::sin((fx + fy) * 0.11f) * std::sin((fx - fy) * 0.07f);
      float r, g, b;
      if (head || neck) {
        r = 205 + tex * 0.4f, g = 160 + tex * 0.4f, b = 135 + tex * 0.3f;
      } else if (body) {
        const float weave = 14.0f * std::sin(fx * 0.9f) * std::sin(fy * 0.9f);
        r = 50 + weave + tex * 0.3f, g = 70 + weave, b = 120 + weave;
      } else {
        r = 150 + fx * 40 / float(w) + tex, g = 155 + fy * 30 / float(h) + tex,
        b = 165 - fx * 20 / float(w) + tex * 0.8f;
      }
      const uint32_t n = mix(x * 0x9E3779B1u ^ mix(uint32_t(y) + seed * 0x85EBCA77u));
      const float l = float(int(n & 255) + int((n >> 8) & 255) - 255) * NOISE / 256.0f;
      const float c = float(int((n >> 16) & 255) - 128) * NOISE / 512.0f;
      row[3 * x] = uint8_t(std::clamp(r + l + c, 0.0f, 255.0f));
      row[3 * x + 1] = uint8_t(std::clamp(g + l, 0.0f, 255.0f));
      row[3 * x + 2] = uint8_t(std::clamp(b + l - c, 0.0f, 255.0f));
    }
  });
  return im;
}

double seconds_of(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Span {
  double wall = 0, cpu = 0;
};

// Wall and process (or thread) CPU seconds of f().
template <class F>
Span timed(clockid_t cpu_clock, const F& f) {
  const auto w0 = std::chrono::steady_clock::now();
  const double c0 = seconds_of(cpu_clock);
  f();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count(), seconds_of(cpu_clock) - c0};
}

struct Spread {
  double median = 0, low = 0, high = 0;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

// Keeps the payload of the job's "lumeto-ai-done" and the kept share of its last picture.
class DoneHost final : public Host {
 public:
  void emit(std::string_view name, std::string payload) override {
    std::lock_guard lock(mu_);
    if (name == "lumeto-ai-done")
      done_ = std::move(payload);
    else if (payload.find(R"("status":"done")") != std::string::npos)
      last_end_ = std::move(payload);
  }
  void request_exit(int) override {}
  Status<std::string> launch(const LaunchRequest&) override { return Ok{}; }

  // The count of pictures done, and whether nothing failed, was skipped or was cancelled.
  std::pair<uint64_t, bool> outcome() {
    std::lock_guard lock(mu_);
    auto v = json::parse_file(done_);
    if (!v || !v->is_object()) return {0, false};
    const bool clean = v->find("failed")->as_uint() == 0 && v->find("skippedAlpha")->as_uint() == 0 &&
                       v->find("hasMask")->as_uint() == 0 && !v->find("cancelled")->as_bool() &&
                       v->find("error")->is_null();
    return {v->find("done")->as_uint(), clean};
  }
  std::string kept_text() {
    std::lock_guard lock(mu_);
    auto v = json::parse_file(last_end_);
    if (!v || !v->is_object()) return "?";
    char s[64];
    std::snprintf(s, sizeof s, "%.1f %% kept, %.1f %% removed", v->find("keptPct")->as_double(),
                  v->find("removedPct")->as_double());
    return s;
  }

 private:
  std::mutex mu_;
  std::string done_, last_end_;
};

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// SHA-256 of every picture's stored mask files (starting and edited), in order.
std::string masks_digest(const std::string& store, const std::vector<std::string>& paths) {
  std::string all;
  for (const std::string& p : paths) {
    const std::string key = refine_key(p);
    all += file_bytes(refine_base_path(store, key));
    all += file_bytes(refine_mask_path(store, key));
  }
  return sha256_hex(std::span(reinterpret_cast<const uint8_t*>(all.data()), all.size()));
}

void print_row(const char* what, const std::vector<double>& v, double scale, const char* unit) {
  const Spread s = spread(v);
  std::printf("  %-34s %9.*f %9.*f .. %-9.*f %s\n", what, scale == 1 ? 2 : 1, s.median * scale, scale == 1 ? 2 : 1,
              s.low * scale, scale == 1 ? 2 : 1, s.high * scale, unit);
}

int job_against_decode(size_t count, size_t rounds) {
  testing::TempDir dir;
  std::vector<std::string> paths(count);
  uint64_t jpeg_bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::string jpeg = testing::encode_jpeg(camera_like(W, H, uint32_t(i)), 92, {}, false, false,
                                                  testing::JpegChroma::subsampled420);
    jpeg_bytes += jpeg.size();
    paths[i] = dir.put("picture-" + std::to_string(i) + ".jpg", jpeg);
  }
  DoneHost host;
  App app{&host};
  auto st = std::make_shared<AppState>(BUDGET);
  st->data_dir = dir / "data";
  st->mask_store = MaskStore{refine_store_dir(st->data_dir)};
  st->log_dir = dir / "logs";
  std::filesystem::create_directories(st->log_dir);
  const std::string store = refine_store_dir(st->data_dir);
  AiRuntime rt;
  const LocalFs fs;

  const auto run_job = [&] {
    if (!start_ai_job(app, st, rt, paths, true)) return false;
    app.activity.wait_idle();
    const auto [done, clean] = host.outcome();
    return done == count && clean;
  };
  const auto decode_all = [&] {
    const ScratchScope frames(st->memory_budget);
    bool whole = true;
    for (const std::string& path : paths) {
      auto d = open_image(fs, path);
      whole = whole && d && d->image.width == W && d->image.height == H && d->image.layout == PixelLayout::Rgb8;
      if (d) keep_scratch(std::move(d->image.data));
    }
    return whole;
  };

  std::printf(
      "background removal: %zu pictures of %u x %u (a person before a textured wall, sensor noise), "
      "JPEG q92 4:2:0, %.2f bits per pixel; %zu rounds, interleaved\n",
      count, W, H, double(jpeg_bytes) * 8 / (double(count) * W * H), rounds);
  std::printf(
      "  decode: open_image on one thread (this one), one picture after another, the frame kept between them\n");
  std::printf(
      "  job:    ai_remove_background in this process: its thread lumeto-ai-<id> and the compute executor "
      "(%u threads); budget %llu MiB\n",
      compute_executor().max_threads(), (unsigned long long)(BUDGET >> 20));
  std::printf("  CPU:    the process's, all threads (CLOCK_PROCESS_CPUTIME_ID); wall: steady clock\n");

  // Warm-up: the model's load, the page cache, the executor's threads.
  if (!decode_all() || !run_job()) {
    std::fprintf(stderr, "model_bench: the warm-up round failed\n");
    return 1;
  }
  const std::string digest = masks_digest(store, paths);
  std::vector<double> dec_wall, dec_cpu, job_wall, job_cpu, wall_ratio, cpu_ratio;
  const double n = double(count);
  for (size_t r = 0; r < rounds; ++r) {
    bool ok = true;
    const Span d = timed(CLOCK_PROCESS_CPUTIME_ID, [&] { ok = decode_all() && ok; });
    const Span j = timed(CLOCK_PROCESS_CPUTIME_ID, [&] { ok = run_job() && ok; });
    if (!ok || masks_digest(store, paths) != digest) {
      std::fprintf(stderr, "model_bench: round %zu did not do the work (a decode, a picture or a mask differs)\n",
                   r + 1);
      return 1;
    }
    dec_wall.push_back(d.wall / n), dec_cpu.push_back(d.cpu / n);
    job_wall.push_back(j.wall / n), job_cpu.push_back(j.cpu / n);
    wall_ratio.push_back(j.wall / d.wall), cpu_ratio.push_back(j.cpu / d.cpu);
  }
  std::printf("per 24 MP picture                     median     range\n");
  print_row("decode wall (1 thread)", dec_wall, 1e3, "ms");
  print_row("decode CPU (1 thread)", dec_cpu, 1e3, "ms");
  print_row("job wall (job thread + executor)", job_wall, 1e3, "ms");
  print_row("job CPU (all its threads)", job_cpu, 1e3, "ms");
  print_row("job wall / decode wall", wall_ratio, 1, "x");
  print_row("job CPU / decode CPU", cpu_ratio, 1, "x");
  std::printf("  masks: %s; files' SHA-256 %s\n", host.kept_text().c_str(), digest.c_str());
  return 0;
}

// The largest difference between our output and the published runtime's that the model tests
// accept (core/model/graph_test.cpp, on the same picture).
constexpr float MODEL_TOLERANCE = 1e-4f;

bool read_floats(const std::string& path, std::vector<float>& out) {
  const std::string bytes = file_bytes(path);
  if (bytes.empty() || bytes.size() % sizeof(float) != 0) return false;
  out.resize(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return true;
}

bool write_floats(const std::string& path, const std::vector<float>& v) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(float)));
  return bool(out);
}

int model_input(const std::string& picture_path, const std::string& out_path) {
  auto picture = open_image(LocalFs{}, picture_path);
  if (!picture) {
    std::fprintf(stderr, "model_bench: %s\n", picture.error().message.c_str());
    return 1;
  }
  const Image rgb = to_rgb8(std::move(picture->image));
  if (rgb.data.size() != MODEL_INPUT_VALUES) {
    std::fprintf(stderr, "model_bench: the picture is not 256 x 256\n");
    return 1;
  }
  std::vector<float> in(MODEL_INPUT_VALUES);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(rgb.data[i]) / 255.0f;
  return write_floats(out_path, in) ? 0 : 1;
}

int model_run(const std::string& in_path, const std::string& out_path, size_t warmup, size_t runs) {
  std::vector<float> in;
  if (!read_floats(in_path, in) || in.size() != MODEL_INPUT_VALUES) {
    std::fprintf(stderr, "model_bench: %s is not a 256x256x3 float32 tensor\n", in_path.c_str());
    return 1;
  }
  ModelSlot slot;
  auto model = slot.get();
  if (!model) {
    std::fprintf(stderr, "model_bench: %s\n", model.error().message.c_str());
    return 1;
  }
  Result<std::vector<float>> out = (*model)->run(in, {});
  bool ok = bool(out);
  for (size_t r = 1; r < warmup && ok; ++r) ok = bool(out = (*model)->run(in, {}));
  const Span s = timed(CLOCK_PROCESS_CPUTIME_ID, [&] {
    for (size_t r = 0; r < runs && ok; ++r) {
      out = (*model)->run(in, {});
      ok = bool(out);
    }
  });
  if (!ok || !write_floats(out_path, *out)) {
    std::fprintf(stderr, "model_bench: the model run failed\n");
    return 1;
  }
  std::printf("%.9f %.9f\n", s.wall / double(runs), s.cpu / double(runs));
  return 0;
}

int model_summary(const std::string& rounds_path, const std::string& ours_path, const std::string& peer_path) {
  std::map<std::string, std::map<int, Span>> rounds;
  std::ifstream in(rounds_path);
  int round;
  std::string name;
  Span s;
  while (in >> round >> name >> s.wall >> s.cpu) rounds[name][round] = s;
  std::vector<float> ours, peer;
  if (rounds["ours"].empty() || rounds["litert"].empty() || !read_floats(ours_path, ours) ||
      !read_floats(peer_path, peer) || ours.size() != peer.size()) {
    std::fprintf(stderr, "model_bench: the rounds or the outputs are missing\n");
    return 1;
  }
  float worst = 0.0f;
  bool finite = true;
  for (size_t i = 0; i < ours.size(); ++i) {
    worst = std::max(worst, std::fabs(ours[i] - peer[i]));
    finite = finite && std::isfinite(ours[i]) && std::isfinite(peer[i]);
  }
  const bool agree = finite && worst <= MODEL_TOLERANCE;
  std::printf("per run                               median     range\n");
  for (const char* n : {"ours", "litert"}) {
    std::vector<double> wall, cpu, wall_ratio, cpu_ratio;
    for (const auto& [k, x] : rounds[n]) {
      wall.push_back(x.wall), cpu.push_back(x.cpu);
      const auto b = rounds["ours"].find(k);
      if (b == rounds["ours"].end()) continue;
      wall_ratio.push_back(x.wall / b->second.wall), cpu_ratio.push_back(x.cpu / b->second.cpu);
    }
    const std::string head = n;
    print_row((head + " wall").c_str(), wall, 1e3, "ms");
    print_row((head + " CPU").c_str(), cpu, 1e3, "ms");
    if (head == "ours") continue;
    print_row("litert wall / ours wall", wall_ratio, 1, "x");
    print_row("litert CPU / ours CPU", cpu_ratio, 1, "x");
  }
  std::printf("  outputs: %zu values, largest difference %.3g (at most %.0e allowed)%s: %s\n", ours.size(),
              double(worst), double(MODEL_TOLERANCE), finite ? "" : ", not all finite", agree ? "agree" : "DISAGREE");
  return agree ? 0 : 1;
}

}  // namespace
}  // namespace lumeto

int main(int argc, char** argv) {
  using namespace lumeto;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "model-input" && argc == 4) return model_input(argv[2], argv[3]);
  if (mode == "model-run" && argc == 6) {
    const size_t warmup = std::strtoul(argv[4], nullptr, 10), runs = std::strtoul(argv[5], nullptr, 10);
    return warmup > 0 && runs > 0 ? model_run(argv[2], argv[3], warmup, runs) : 2;
  }
  if (mode == "model-summary" && argc == 5) return model_summary(argv[2], argv[3], argv[4]);
  const size_t pictures = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 6;
  const size_t rounds = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5;
  if (pictures == 0 || rounds == 0) {
    std::fprintf(stderr, "usage: model_bench [PICTURES [ROUNDS]] (and the model modes at the top of its source)\n");
    return 2;
  }
  return job_against_decode(pictures, rounds);
}

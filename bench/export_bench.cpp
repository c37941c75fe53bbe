// The whole export road on many large pictures, against its peers, every contender measured alike:
// as a process of its own on the same files, its wall time, CPU seconds (user + system, its reaped
// children included) and peak resident memory, all read by wait4. scripts/bench-export drives it
// in interleaved rounds; the modes:
//
//   export_bench generate DIR N          N camera-like 6000 x 4000 JPEGs (q92, 4:2:0, grain and
//                                        detail everywhere), every fifth turned by EXIF (6 and 8 by
//                                        turns)
//   export_bench turn SRC DST            SRC's JPEGs again in DST, each with an EXIF orientation
//                                        (6 and 8 by turns) and otherwise the same bytes
//   export_bench ours DIR OUT WORKERS    run_batch (the engine of an export job) on DIR's pictures:
//                                        fit 1200 px, JPEG q85
//   export_bench floor DIR THREADS       the decoding floor: libjpeg-turbo reading each file as a
//                                        stream into one reused band of rows per thread
//   export_bench measure [--stdin F] -- PROGRAM ARGS...
//                                        runs PROGRAM (no shell) and prints "wall cpu peak_mib"
//   export_bench check IN NAME=OUT...    the recipe's output check of each contender's outputs,
//                                        and their PSNR against an exact Lanczos-3 of IN
//   export_bench summarise FILE BASE NAME...
//                                        the table of a run's rounds (lines "round name pictures
//                                        wall cpu peak_mib"): medians and ranges, ratios to BASE
//   export_bench resize IN.ppm OUT.ppm   the resize alone (lanczos3, fit 1200 px), one thread, from
//                                        and to binary PPM
//   export_bench check-resize IN.ppm NAME=OUT.ppm...
//                                        each resized picture's size, and its PSNR against an exact
//                                        Lanczos-3 of IN
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>  // after <cstdio>: it uses FILE

#include "core/batch/batch.h"
#include "core/codec/probe.h"
#include "core/frame/geometry.h"
#include "core/parallel/budget.h"
#include "core/resample/resample.h"
#include "core/testing/pictures.h"

// Passed to posix_spawnp so that the measured program gets this process's environment.
extern char** environ;

namespace lumeto {
namespace {

constexpr uint32_t kFit = 1200;
constexpr int kQuality = 85;

// Directory order is unspecified, so the paths are sorted to give each run the same sequence. Only
// the exact extension ".jpg" in the directory itself counts; subdirectories are not searched.
std::vector<std::string> pictures_in(const std::string& dir) {
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".jpg") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs f(i) for i < n on `threads` threads taking indices from one counter.
template <class F>
void on_threads(size_t n, unsigned threads, const F& f) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::max(threads, 1u); ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < n;) f(i);
    });
  for (auto& t : pool) t.join();
}

uint32_t mix(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t n = a * 73856093u ^ b * 19349663u ^ c * 83492791u;
  n = (n ^ (n >> 13)) * 1274126177u;
  return n ^ (n >> 16);
}

// Smooth noise of one octave: a lattice of random values every `cell` pixels, blended smoothly.
double value_noise(uint32_t x, uint32_t y, uint32_t cell, uint32_t seed) {
  const uint32_t gx = x / cell, gy = y / cell;
  const double fx = double(x % cell) / cell, fy = double(y % cell) / cell;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const auto at = [&](uint32_t i, uint32_t j) { return double(mix(i, j, seed) & 0xffff) / 32767.5 - 1.0; };
  const double top = at(gx, gy) + (at(gx + 1, gy) - at(gx, gy)) * sx;
  const double bottom = at(gx, gy + 1) + (at(gx + 1, gy + 1) - at(gx, gy + 1)) * sx;
  return top + (bottom - top) * sy;
}

// What a camera gives a JPEG coder and a resampler: lit objects with edges on a shaded ground,
// texture at several scales, and sensor grain in light and colour. At q92 and 4:2:0 it takes about
// 2.9 bits per pixel (scripts/bench-export prints the rate), as camera pictures at that quality do.
Image camera_like(uint32_t w, uint32_t h, uint32_t seed) {
  Image img(w, h, PixelLayout::Rgb8);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = img.row(y);
    for (uint32_t x = 0; x < w; ++x) {
      const double u = double(x) / w, v = double(y) / h;
      const double dx = u - 0.5 - 0.1 * std::sin(seed), dy = v - 0.5;
      const bool object = dx * dx * 2.2 + dy * dy * 3 < 0.09;
      const bool stripe = ((x + seed * 131) / 180) % 4 == 0 && !object;
      const double light = 0.55 + 0.35 * (1 - u) * v;
      const double texture = 28 * value_noise(x, y, 61, seed) + 16 * value_noise(x, y, 13, seed + 1) +
                             11 * value_noise(x, y, 3, seed + 2);
      const uint32_t n = mix(x, y, seed + 7);
      const double grain = 0.052 * (double(n & 255) + double((n >> 8) & 255) + double((n >> 16) & 255) - 382.5);
      const double chroma_grain = 0.03 * (double((n >> 24) & 255) - 127.5);
      double r = object ? 200 : stripe ? 70 : 150, g = object ? 120 : stripe ? 90 : 140, b = object ? 80 : 160;
      r = r * light + texture + grain + chroma_grain;
      g = g * light + texture + grain;
      b = b * light + texture * 0.8 + grain - chroma_grain;
      row[3 * x] = uint8_t(std::clamp(r, 0.0, 255.0));
      row[3 * x + 1] = uint8_t(std::clamp(g, 0.0, 255.0));
      row[3 * x + 2] = uint8_t(std::clamp(b, 0.0, 255.0));
    }
  }
  return img;
}

// A JPEG's bytes with an EXIF block of `orientation` right after its start-of-image marker.
std::string with_orientation(const std::string& jpeg, uint16_t orientation) {
  const std::string exif = testing::exif_block(orientation);
  const size_t len = exif.size() + 2;
  std::string out = jpeg.substr(0, 2);
  out += "\xff\xe1";
  out += char(len >> 8);
  out += char(len & 255);
  out += exif;
  out += jpeg.substr(2);
  return out;
}

uint16_t turn_of(size_t k) { return k % 2 == 0 ? 6 : 8; }

int generate(const std::string& dir, int count) {
  std::filesystem::create_directories(dir);
  on_threads(size_t(count), 8, [&](size_t i) {
    std::string jpeg = testing::encode_jpeg(camera_like(6000, 4000, uint32_t(i)), 92, {}, false, false,
                                            testing::JpegChroma::subsampled420);
    if (i % 5 == 4) jpeg = with_orientation(jpeg, turn_of(i / 5));
    char name[32];
    std::snprintf(name, sizeof name, "/p%03zu.jpg", i);
    std::ofstream(dir + name, std::ios::binary) << jpeg;
  });
  return 0;
}

int turn(const std::string& src, const std::string& dst) {
  std::filesystem::create_directories(dst);
  const std::vector<std::string> paths = pictures_in(src);
  for (size_t k = 0; k < paths.size(); ++k)
    std::ofstream(dst + "/" + std::filesystem::path(paths[k]).filename().string(), std::ios::binary)
        << with_orientation(read_bytes(paths[k]), turn_of(k));
  return 0;
}

ResizeOptions recipe_options() {
  ResizeOptions o;
  o.width = o.height = kFit;
  o.keepAspect = true;
  o.format = FormatChoice::jpeg;
  o.quality = kQuality;
  return o;
}

int ours(const std::string& dir, const std::string& out, uint64_t workers) {
  const std::vector<std::string> paths = pictures_in(dir);
  BatchSettings s;
  s.out_dir = out;
  s.workers = workers;
  s.options = recipe_options();
  LocalFs fs;
  MemoryBudget budget(budget_total_for_ram(uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE))));
  const BatchSummary sum = run_batch(fs, budget, paths, s, make_cancel_flag(), [](const BatchEvent&) {});
  std::printf("ours: %llu written, %llu failed\n", (unsigned long long)sum.succeeded, (unsigned long long)sum.failed);
  return sum.failed == 0 ? 0 : 1;
}

// The least any export of these files must do: read each file once, as a stream, and decode every
// pixel, into a band of rows that the thread reuses from picture to picture. Nothing is kept,
// turned, resized or written.
int floor_decode(const std::string& dir, unsigned threads) {
  const std::vector<std::string> paths = pictures_in(dir);
  std::atomic<uint64_t> sum{0};
  std::atomic<int> failed{0};
  on_threads(paths.size(), threads, [&](size_t i) {
    thread_local std::vector<uint8_t> band;
    FILE* f = std::fopen(paths[i].c_str(), "rb");
    if (!f) {
      failed.fetch_add(1);
      return;
    }
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    constexpr unsigned kRows = 16;
    const size_t stride = size_t(d.output_width) * 3;
    band.resize(kRows * stride);
    JSAMPROW rows[kRows];
    for (unsigned k = 0; k < kRows; ++k) rows[k] = band.data() + k * stride;
    while (d.output_scanline < d.output_height) jpeg_read_scanlines(&d, rows, kRows);
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    sum.fetch_add(band[stride / 2]);
  });
  std::printf("floor: %zu decoded, %d failed (%llu)\n", paths.size(), failed.load(), (unsigned long long)sum.load());
  return failed == 0 ? 0 : 1;
}

int measure(int argc, char** argv) {
  int i = 2;
  std::string stdin_file;
  if (i + 1 < argc && std::strcmp(argv[i], "--stdin") == 0) {
    stdin_file = argv[i + 1];
    i += 2;
  }
  if (i < argc && std::strcmp(argv[i], "--") == 0) ++i;
  if (i >= argc) return 2;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!stdin_file.empty()) posix_spawn_file_actions_addopen(&fa, 0, stdin_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[i], &fa, nullptr, argv + i, environ) != 0) return 2;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  rusage ru{};
  // The child's figures include those of the children it reaped (xargs' programs).
  wait4(pid, &status, 0, &ru);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  std::printf("%.3f %.3f %.1f\n", wall, cpu, double(ru.ru_maxrss) / 1024.0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// ---- The output check ----

// An output JPEG as its file stores it (no EXIF turn), with what the recipe asks of it.
struct Inspected {
  bool ok = false;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool metadata = false;  // any APP1..APP15 or COM segment
  bool subsampled420 = false;
  bool quality = false;  // both quantisation tables are libjpeg's at kQuality
};

// libjpeg's tables (natural order) scaled to a quality as jpeg_set_quality does, baseline.
bool tables_at_quality(const JQUANT_TBL* luma, const JQUANT_TBL* chroma, int quality) {
  static const unsigned kLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  static const unsigned kChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                       24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
  if (!luma || !chroma) return false;
  const unsigned scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  for (int k = 0; k < 64; ++k) {
    const auto at = [&](unsigned base) { return std::clamp((base * scale + 50) / 100, 1u, 255u); };
    if (luma->quantval[k] != at(kLuma[k]) || chroma->quantval[k] != at(kChroma[k])) return false;
  }
  return true;
}

struct JpegFailure {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Kept free of objects with destructors between the setjmp and libjpeg: a broken output jumps
// back here and is a failed check, not a crash.
bool read_jpeg(const std::string& bytes, Inspected& r) {
  jpeg_decompress_struct d;
  JpegFailure err;
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1); };
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size());
  for (int m = 1; m < 16; ++m) jpeg_save_markers(&d, JPEG_APP0 + m, 0xffff);
  jpeg_save_markers(&d, JPEG_COM, 0xffff);
  jpeg_read_header(&d, TRUE);
  r.metadata = d.marker_list != nullptr;
  const auto factors = [&](int c, int h, int v) {
    return d.comp_info[c].h_samp_factor == h && d.comp_info[c].v_samp_factor == v;
  };
  r.subsampled420 = d.num_components == 3 && factors(0, 2, 2) && factors(1, 1, 1) && factors(2, 1, 1);
  r.quality = d.num_components == 3 && d.comp_info[1].quant_tbl_no == d.comp_info[2].quant_tbl_no &&
              tables_at_quality(d.quant_tbl_ptrs[d.comp_info[0].quant_tbl_no],
                                d.quant_tbl_ptrs[d.comp_info[1].quant_tbl_no], kQuality);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  r.width = d.output_width;
  r.height = d.output_height;
  r.rgb.resize(size_t(r.width) * r.height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = r.rgb.data() + size_t(d.output_scanline) * r.width * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

Inspected inspect_jpeg(const std::string& path) {
  Inspected r;
  const std::string bytes = read_bytes(path);
  r.ok = bytes.size() >= 4 && read_jpeg(bytes, r);
  return r;
}

// Lanczos-3 as its definition has it, in double precision, with nothing rounded until the end:
// each output pixel's centre (i + 0.5) * in / out, the kernel widened by the scale, the weights of
// the window summing to one. The reference every contender's resample is measured against.
std::vector<double> exact_lanczos3(const Image& src, uint32_t w, uint32_t h) {
  const auto taps = [](uint32_t in, uint32_t out, std::vector<int>& first, std::vector<std::vector<double>>& weights) {
    const double scale = double(in) / out, widen = std::max(scale, 1.0), support = 3 * widen;
    first.resize(out);
    weights.resize(out);
    for (uint32_t i = 0; i < out; ++i) {
      const double centre = (i + 0.5) * scale;
      const int lo = std::max(0, int(std::floor(centre - support))),
                hi = std::min(int(in), int(std::ceil(centre + support)));
      std::vector<double>& wt = weights[i];
      wt.clear();
      double sum = 0;
      for (int k = lo; k < hi; ++k) {
        const double t = std::fabs((k + 0.5 - centre) / widen);
        const auto sinc = [](double x) {
          return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        };
        wt.push_back(t < 3 ? sinc(t) * sinc(t / 3) : 0.0);
        sum += wt.back();
      }
      for (double& x : wt) x /= sum;
      first[i] = lo;
    }
  };
  std::vector<int> vf, hf;
  std::vector<std::vector<double>> vw, hw;
  taps(src.height, h, vf, vw);
  taps(src.width, w, hf, hw);
  const size_t n = size_t(src.width) * 3;
  std::vector<double> mid(size_t(h) * n, 0.0), out(size_t(w) * h * 3, 0.0);
  for (uint32_t y = 0; y < h; ++y)
    for (size_t k = 0; k < vw[y].size(); ++k) {
      const uint8_t* s = src.row(uint32_t(vf[y] + int(k)));
      const double wt = vw[y][k];
      double* m = &mid[y * n];
      for (size_t x = 0; x < n; ++x) m[x] += wt * s[x];
    }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (size_t k = 0; k < hw[x].size(); ++k)
        for (int c = 0; c < 3; ++c) out[(size_t(y) * w + x) * 3 + c] += hw[x][k] * mid[y * n + (hf[x] + k) * 3 + c];
  return out;
}

double psnr_to(const std::vector<double>& ref, const std::vector<uint8_t>& got) {
  double se = 0;
  for (size_t k = 0; k < ref.size(); ++k) {
    const double d = std::clamp(ref[k], 0.0, 255.0) - got[k];
    se += d * d;
  }
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (se / double(ref.size())));
}

// Below this an output is not the picture upright (a wrong turn or mirror gives far less).
constexpr double kUprightPsnr = 25.0;

// Each contender's outputs against the recipe: one output per input under its name, a JPEG of the
// fitted upright size, upright (close to the exact reference), no metadata, 4:2:0 chroma and
// libjpeg's tables at q85. Prints one line per contender; fails when any contender fails.
int check(int argc, char** argv) {
  const std::vector<std::string> inputs = pictures_in(argv[2]);
  struct Contender {
    std::string name, dir;
    std::mutex mu;
    std::vector<std::string> faults;
    std::vector<double> psnr;
  };
  std::vector<std::unique_ptr<Contender>> all;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) return 2;
    all.push_back(std::make_unique<Contender>());
    all.back()->name = arg.substr(0, eq);
    all.back()->dir = arg.substr(eq + 1);
  }
  LocalFs fs;
  on_threads(inputs.size(), 8, [&](size_t i) {
    const std::string name = std::filesystem::path(inputs[i]).filename().string();
    auto upright = open_image(fs, inputs[i]);
    if (!upright || upright->image.layout != PixelLayout::Rgb8) {
      for (auto& c : all) {
        std::lock_guard lock(c->mu);
        c->faults.push_back(name + ": the input does not decode as RGB");
      }
      return;
    }
    const ResizeTarget t = resize_target(upright->image.width, upright->image.height, recipe_options()).value();
    const std::vector<double> ref = exact_lanczos3(upright->image, t.width, t.height);
    for (auto& c : all) {
      const Inspected out = inspect_jpeg(c->dir + "/" + name);
      std::string fault;
      if (!out.ok)
        fault = "missing or not a JPEG";
      else if (out.width != t.width || out.height != t.height)
        fault = "size " + std::to_string(out.width) + "x" + std::to_string(out.height) + ", wanted " +
                std::to_string(t.width) + "x" + std::to_string(t.height);
      else if (out.metadata)
        fault = "metadata kept";
      else if (!out.subsampled420)
        fault = "chroma not 4:2:0";
      else if (!out.quality)
        fault = "quantisation tables not q" + std::to_string(kQuality);
      const double p = fault.empty() ? psnr_to(ref, out.rgb) : 0;
      if (fault.empty() && p < kUprightPsnr) fault = "not upright (PSNR " + std::to_string(p) + " dB)";
      std::lock_guard lock(c->mu);
      if (!fault.empty())
        c->faults.push_back(name + ": " + fault);
      else
        c->psnr.push_back(p);
    }
  });
  int failed = 0;
  for (auto& c : all) {
    double mean = 0, worst = 99;
    for (double p : c->psnr) {
      mean += p / double(c->psnr.size());
      worst = std::min(worst, p);
    }
    if (c->faults.empty()) {
      std::printf("  %-12s passed (%zu outputs); PSNR to an exact Lanczos-3: mean %.2f dB, least %.2f dB\n",
                  c->name.c_str(), c->psnr.size(), mean, worst);
    } else {
      ++failed;
      std::sort(c->faults.begin(), c->faults.end());
      std::printf("  %-12s FAILED %zu of %zu outputs, first %s\n", c->name.c_str(), c->faults.size(), inputs.size(),
                  c->faults.front().c_str());
    }
  }
  return failed ? 1 : 0;
}

// ---- The table of a run ----

struct Spread {
  double median = 0, low = 0, high = 0;
};

Spread spread_of(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

std::string shown(const std::vector<double>& v, int decimals) {
  if (v.empty()) return "";
  const Spread s = spread_of(v);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.*f [%.*f-%.*f]", decimals, s.median, decimals, s.low, decimals, s.high);
  return buf;
}

// Lines "round name pictures wall cpu peak_mib" of one run. Prints a row for each of `names`: the
// median and range over the rounds of its pictures per second, CPU seconds per picture and peak
// memory, and of its ratios to `base` in the same round (pictures per second and CPU per picture,
// base over it).
int summarise(const std::string& file, const std::string& base, const std::vector<std::string>& names) {
  struct Run {
    double pictures, wall, cpu, peak;
  };
  std::map<std::string, std::map<int, Run>> runs;
  std::ifstream in(file);
  int round;
  std::string name;
  Run r;
  while (in >> round >> name >> r.pictures >> r.wall >> r.cpu >> r.peak) runs[name][round] = r;
  if (!runs.count(base)) return 2;
  const std::string speed_head = "pictures/s " + base + "/it", cost_head = "CPU " + base + "/it";
  std::printf("%-20s %6s %20s %22s %15s %22s %22s\n", "", "rounds", "pictures/s", "CPU s/picture", "peak MiB",
              speed_head.c_str(), cost_head.c_str());
  for (const std::string& n : names) {
    std::vector<double> rate, cpu, peak, speed, cost;
    for (const auto& [k, x] : runs[n]) {
      rate.push_back(x.pictures / x.wall);
      cpu.push_back(x.cpu / x.pictures);
      peak.push_back(x.peak);
      const auto b = runs[base].find(k);
      if (n == base || b == runs[base].end()) continue;
      speed.push_back((b->second.pictures / b->second.wall) / rate.back());
      cost.push_back((b->second.cpu / b->second.pictures) / cpu.back());
    }
    std::printf("%-20s %6zu %20s %22s %15s %22s %22s\n", n.c_str(), rate.size(), shown(rate, 2).c_str(),
                shown(cpu, 3).c_str(), shown(peak, 0).c_str(), shown(speed, 2).c_str(), shown(cost, 2).c_str());
  }
  return 0;
}

// ---- The resize alone ----

// A binary 8-bit PPM (P6), comments in the header allowed; an empty picture when it is none.
Image read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const auto field = [&]() -> std::string {
    std::string t;
    while (in >> t && t[0] == '#') std::getline(in, t);
    return t;
  };
  const std::string magic = field(), w = field(), h = field(), maxval = field();
  in.get();
  if (!in || magic != "P6" || maxval != "255") return Image();
  Image img(uint32_t(std::stoul(w)), uint32_t(std::stoul(h)), PixelLayout::Rgb8);
  in.read(reinterpret_cast<char*>(img.data.data()), std::streamsize(img.data.size()));
  return in ? std::move(img) : Image();
}

int resize_ppm(const std::string& in_path, const std::string& out_path) {
  const Image src = read_ppm(in_path);
  if (src.width == 0) return 2;
  const ResizeTarget t = resize_target(src.width, src.height, recipe_options()).value();
  Result<Image> out = resample(src, t.scaled_width, t.scaled_height, ResampleFilter::lanczos3, 1);
  if (!out) return 1;
  std::ofstream(out_path, std::ios::binary) << "P6\n"
                                            << out->width << " " << out->height << "\n255\n"
                                            << std::string(out->data.begin(), out->data.end());
  return 0;
}

// Each contender's resized PPM: the fitted size, and its PSNR against an exact Lanczos-3 of IN.
int check_resize(int argc, char** argv) {
  const Image src = read_ppm(argv[2]);
  if (src.width == 0) return 2;
  const ResizeTarget t = resize_target(src.width, src.height, recipe_options()).value();
  const std::vector<double> ref = exact_lanczos3(src, t.width, t.height);
  int failed = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) return 2;
    const Image out = read_ppm(arg.substr(eq + 1));
    if (out.width != t.width || out.height != t.height) {
      ++failed;
      std::printf("  %-12s FAILED: size %ux%u, wanted %ux%u\n", arg.substr(0, eq).c_str(), out.width, out.height,
                  t.width, t.height);
      continue;
    }
    std::printf("  %-12s passed; PSNR to an exact Lanczos-3: %.2f dB\n", arg.substr(0, eq).c_str(),
                psnr_to(ref, out.data));
  }
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace lumeto

int main(int argc, char** argv) {
  using namespace lumeto;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 4) return generate(argv[2], std::atoi(argv[3]));
  if (mode == "turn" && argc == 4) return turn(argv[2], argv[3]);
  if (mode == "ours" && argc == 5) return ours(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  if (mode == "floor" && argc == 4) return floor_decode(argv[2], unsigned(std::atoi(argv[3])));
  if (mode == "measure") return measure(argc, argv);
  if (mode == "check" && argc >= 4) return check(argc, argv);
  if (mode == "summarise" && argc >= 5) return summarise(argv[2], argv[3], {argv + 4, argv + argc});
  if (mode == "resize" && argc == 4) return resize_ppm(argv[2], argv[3]);
  if (mode == "check-resize" && argc >= 4) return check_resize(argc, argv);
  std::fprintf(stderr, "usage: see the head of bench/export_bench.cpp\n");
  return 2;
}

// The whole export road on many large pictures, against its peers, every contender measured alike:
// as a process of its own, its wall time, CPU seconds (user + system, its children included) and
// peak resident memory read by wait4. scripts/bench drives it; the modes:
//
//   export_bench generate DIR N          N photo-like 6000 x 4000 JPEGs (q90, 4:2:0), every fifth
//                                        with EXIF orientation 6
//   export_bench ours DIR OUT WORKERS    run_batch on DIR's pictures: fit 1200 px, JPEG q85
//   export_bench floor DIR WORKERS       libjpeg-turbo's plain decode of the same files
//   export_bench measure [--stdin F] -- PROGRAM ARGS...
//                                        runs PROGRAM (no shell) and prints "wall cpu peak_mb"
//   export_bench psnr A B                PSNR of B's pictures against A's of the same name
//   export_bench resize IN.ppm OUT.ppm   the resize alone (lanczos3, fit 1200 px), one thread, from
//                                        and to binary PPM, as the peers' resize from their own
//                                        uncompressed formats
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/batch/batch.h"
#include "core/codec/probe.h"
#include "core/frame/geometry.h"
#include "core/resample/resample.h"
#include "core/parallel/budget.h"
#include "core/testing/pictures.h"

// Passed to posix_spawnp so that the measured program gets this process's environment.
extern char** environ;

namespace lumeto {
namespace {

// Directory order is unspecified, so the paths are sorted to give each run the same sequence. Only
// the exact extension ".jpg" in the directory itself counts; subdirectories are not searched.
std::vector<std::string> pictures_in(const std::string& dir) {
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".jpg") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Runs f(i) for i < n on `threads` threads taking indices from one counter.
template <class F>
void on_threads(size_t n, unsigned threads, const F& f) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      // fetch_add hands each index to exactly one thread, and a thread stops at its first index of
      // n or more. An exception leaving f would end the process.
      for (size_t i; (i = next.fetch_add(1)) < n;) f(i);
    });
  // The threads hold references to next and f, so they must all finish before this returns.
  for (auto& t : pool) t.join();
}

// Shading, edges and grain: what a product photograph gives a JPEG coder and a resampler.
Image photo_like(uint32_t w, uint32_t h, uint32_t seed) {
  Image img(w, h, PixelLayout::Rgb8);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = img.row(y);
    for (uint32_t x = 0; x < w; ++x) {
      // A hash of position and seed in wrapping unsigned arithmetic: the grain looks random, yet
      // the same index gives the same picture on every run.
      uint32_t n = (x * 73856093u) ^ (y * 19349663u) ^ (seed * 83492791u);
      n = (n ^ (n >> 13)) * 1274126177u;
      // Four bits of the hash give 0 to 15, shifted to -8 to 7.
      const int grain = int((n >> 24) & 15) - 8;
      // Cells of 400 x 300 pixels, every third one along a row brightened in red: with seed 0 and
      // y = 0, x = 0 and x = 1200 are inside, x = 400 and x = 800 are not.
      const bool inside = ((x + seed * 31) / 400 + y / 300) % 3 == 0;
      const int base_r = int(x * 200 / w) + (inside ? 40 : 0), base_g = int(y * 180 / h) + 30;
      const int base_b = int(128 + 90 * std::sin((x + y + seed) * 0.004));
      // Needed at the dark end: a base of 0 with grain -8 would otherwise wrap to 248.
      row[3 * x] = uint8_t(std::clamp(base_r + grain, 0, 255));
      row[3 * x + 1] = uint8_t(std::clamp(base_g + grain, 0, 255));
      row[3 * x + 2] = uint8_t(std::clamp(base_b + grain, 0, 255));
    }
  }
  return img;
}

int generate(const std::string& dir, int count) {
  std::filesystem::create_directories(dir);
  // Each of the eight threads holds a raw picture of 72 million bytes while it works, besides the
  // encoder's memory.
  on_threads(size_t(count), 8, [&](size_t i) {
    const Image img = photo_like(6000, 4000, uint32_t(i));
    // Indices 4, 9, 14 and so on get the orientation tag; the others carry no EXIF block.
    const std::string exif = i % 5 == 4 ? testing::exif_block(6) : std::string();
    char name[32];
    std::snprintf(name, sizeof name, "/p%03zu.jpg", i);
    std::ofstream(dir + name, std::ios::binary) << testing::encode_jpeg(img, 90, exif, false, false, testing::JpegChroma::subsampled420);
  });
  return 0;
}

int ours(const std::string& dir, const std::string& out, uint64_t workers) {
  const std::vector<std::string> paths = pictures_in(dir);
  BatchSettings s;
  s.out_dir = out;
  s.workers = workers;
  s.options.width = 1200;
  s.options.height = 1200;
  s.options.keepAspect = true;
  s.options.format = FormatChoice::jpeg;
  s.options.quality = 85;
  LocalFs fs;
  // The budget is derived from the machine's physical memory, so results depend on the machine;
  // the total is printed for that reason with the counts.
  MemoryBudget budget(budget_total_for_ram(uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE))));
  const BatchSummary sum = run_batch(fs, budget, paths, s, make_cancel_flag(), [](const BatchEvent&) {});
  std::printf("ours: %llu written, %llu failed, budget %.0f MB\n", (unsigned long long)sum.succeeded,
              (unsigned long long)sum.failed, double(budget.total()) / 1048576.0);
  // One failed picture is enough for a non-zero exit status.
  return sum.failed == 0 ? 0 : 1;
}

int floor_decode(const std::string& dir, unsigned workers) {
  const std::vector<std::string> paths = pictures_in(dir);
  std::atomic<uint64_t> sum{0};
  on_threads(paths.size(), workers, [&](size_t i) {
    std::ifstream in(paths[i], std::ios::binary);
    // The whole file is read first, as the decoder works from memory; the bytes must stay alive
    // until decoding ends.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal decoding error, so an undecodable
    // file stops the whole run.
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size());
    jpeg_read_header(&d, TRUE);
    // Must stand between reading the header, which sets the default, and starting decompression,
    // which fixes the output size used below.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    std::vector<uint8_t> frame(size_t(d.output_width) * d.output_height * 3);
    while (d.output_scanline < d.output_height) {
      // jpeg_read_scanlines advances output_scanline, so each pass writes to the next row and the
      // loop ends at the full height.
      JSAMPROW row = frame.data() + size_t(d.output_scanline) * d.output_width * 3;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    // One byte of each frame enters the printed sum, so the decoded pixels are really used.
    sum.fetch_add(frame[frame.size() / 2]);
  });
  std::printf("floor: %zu decoded (%llu)\n", paths.size(), (unsigned long long)sum.load());
  return 0;
}

int measure(int argc, char** argv) {
  // Index 0 is the program and 1 the mode, so options begin at 2. After the optional parts, i
  // points at the program to run.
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
  // The child's standard output is discarded, so the result line below stands alone; its standard
  // error still comes through.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  // Searches PATH, and returns an error number instead of setting errno. argv ends with a null
  // pointer, so its tail serves directly as the child's argument list.
  if (posix_spawnp(&pid, argv[i], &fa, nullptr, argv + i, environ) != 0) return 2;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  rusage ru{};
  // Fills in the usage of this child and of the descendants it has waited for, unaffected by
  // anything else this process has run.
  wait4(pid, &status, 0, &ru);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  // Linux gives ru_maxrss in kibibytes: 512000 is printed as 500.0.
  std::printf("%.3f %.3f %.1f\n", wall, cpu, double(ru.ru_maxrss) / 1024.0);
  // A child ended by a signal has no exit status and is reported as 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int psnr(const std::string& a, const std::string& b) {
  LocalFs fs;
  double total = 0, worst = 1e9;
  int pairs = 0, mismatched = 0;
  for (const std::string& path : pictures_in(a)) {
    const std::string other = b + "/" + std::filesystem::path(path).filename().string();
    auto x = open_image(fs, path);
    auto y = open_image(fs, other);
    // A pair that cannot be opened or differs in size or layout is counted and left out of the
    // averages.
    if (!x || !y || x->image.width != y->image.width || x->image.height != y->image.height ||
        x->image.layout != y->image.layout) {
      ++mismatched;
      continue;
    }
    double se = 0;
    for (size_t k = 0; k < x->image.data.size(); ++k) {
      const double d = double(x->image.data[k]) - double(y->image.data[k]);
      se += d * d;
    }
    const double mse = se / double(x->image.data.size());
    // Equal pictures have no error to divide by and get 99 instead. A mean squared error of 65.025
    // gives 10 * log10(1000) = 30 dB.
    const double p = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    total += p;
    worst = std::min(worst, p);
    ++pairs;
  }
  // Prints mean, worst, compared pairs and mismatches. The exit status is 0 even with mismatches,
  // so the caller must read the last number.
  std::printf("%.2f %.2f %d %d\n", pairs ? total / pairs : 0.0, pairs ? worst : 0.0, pairs, mismatched);
  return 0;
}

int resize_ppm(const std::string& in_path, const std::string& out_path) {
  std::ifstream in(in_path, std::ios::binary);
  std::string magic;
  unsigned w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // Exactly one whitespace byte separates the header from the pixels. Skipping none would shift
  // every sample by one, and skipping more could eat pixel bytes that happen to equal a space or
  // newline.
  in.get();
  if (!in || magic != "P6" || maxval != 255) return 2;
  Image src(w, h, PixelLayout::Rgb8);
  in.read(reinterpret_cast<char*>(src.data.data()), std::streamsize(src.data.size()));
  // A file with fewer bytes than width * height * 3 fails the read and is refused.
  if (!in) return 2;
  ResizeOptions o;
  o.width = o.height = 1200;
  o.keepAspect = true;
  const ResizeTarget t = resize_target(w, h, o).value();
  Result<Image> out = resample(src, t.scaled_width, t.scaled_height, ResampleFilter::lanczos3, 1);
  if (!out) return 1;
  std::ofstream(out_path, std::ios::binary) << "P6\n" << out->width << " " << out->height << "\n255\n"
                                            << std::string(out->data.begin(), out->data.end());
  return 0;
}

}  // namespace
}  // namespace lumeto

// Each mode but measure needs its exact argument count, the program name included; measure checks
// its own. Anything else falls through to the usage line and status 2.
int main(int argc, char** argv) {
  using namespace lumeto;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 4) return generate(argv[2], std::atoi(argv[3]));
  if (mode == "ours" && argc == 5) return ours(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  if (mode == "floor" && argc == 4) return floor_decode(argv[2], unsigned(std::atoi(argv[3])));
  if (mode == "measure") return measure(argc, argv);
  if (mode == "psnr" && argc == 4) return psnr(argv[2], argv[3]);
  if (mode == "resize" && argc == 4) return resize_ppm(argv[2], argv[3]);
  std::fprintf(stderr, "usage: see the head of bench/export_bench.cpp\n");
  return 2;
}

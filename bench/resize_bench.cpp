// The export's hot path on one large picture: the resize to fit 1200 px on its own, and decode +
// resize + JPEG q85 together (the project's decoder, reading from memory). scripts/bench hands in the same files its peers read
// (LUMETO_BENCH_PPM: binary PPM; LUMETO_BENCH_JPEG: a JPEG); without them a generated
// 6000 x 4000 picture is used.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "core/codec/encode.h"
#include "core/frame/geometry.h"
#include "core/image/exif.h"
#include "core/codec/probe.h"
#include "core/resample/resample.h"
#include "core/testing/memory_fs.h"

namespace lumeto {
namespace {

std::vector<uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Image read_ppm(const char* path) {
  const std::vector<uint8_t> b = read_file(path);
  unsigned w = 0, h = 0, maxval = 0;
  int used = 0;
  // The header alone, NUL-terminated: sscanf must not run past the end of a short file.
  const std::string header(b.begin(), b.begin() + long(std::min<size_t>(b.size(), 64)));
  if (std::sscanf(header.c_str(), "P6 %u %u %u%n", &w, &h, &maxval, &used) != 3 || maxval != 255)
    throw std::runtime_error("expected an 8-bit binary PPM");
  Image im(w, h, PixelLayout::Rgb8);
  const size_t start = size_t(used) + 1;
  if (b.size() < start + im.data.size()) throw std::runtime_error("short PPM");
  std::copy(b.begin() + long(start), b.begin() + long(start + im.data.size()), im.data.begin());
  return im;
}

Image synthetic() {
  Image im(6000, 4000, PixelLayout::Rgb8);
  for (uint32_t y = 0; y < im.height; ++y)
    for (uint32_t x = 0; x < im.width; ++x) {
      uint8_t* p = im.row(y) + x * 3;
      p[0] = uint8_t(x * 255 / im.width);
      p[1] = uint8_t(y * 255 / im.height);
      p[2] = uint8_t(((x / 37) ^ (y / 23)) * 16 + ((x * 7 + y * 13) % 17));
    }
  return im;
}

const Image& source_picture() {
  static const Image im = [] {
    const char* ppm = std::getenv("LUMETO_BENCH_PPM");
    return ppm ? read_ppm(ppm) : synthetic();
  }();
  return im;
}

const std::vector<uint8_t>& source_jpeg() {
  static const std::vector<uint8_t> bytes = [] {
    const char* jpg = std::getenv("LUMETO_BENCH_JPEG");
    if (jpg) return read_file(jpg);
    return encode_jpeg(source_picture(), 90, {255, 255, 255}).value();
  }();
  return bytes;
}

ResizeOptions fit_1200() {
  ResizeOptions o;
  o.width = 1200;
  o.height = 1200;
  o.keepAspect = true;
  o.mode = FitMode::fit;
  o.quality = 85;
  o.format = FormatChoice::jpeg;
  return o;
}

// The picture as it is, and stored on its side with EXIF orientation 6 (upright 4000 x 6000):
// resized from the stored frame with the upright result's rounding, and only the small result
// turned.
void BM_ResizeFit1200(benchmark::State& state, uint8_t orientation) {
  const Image& src = source_picture();
  const bool swap = orientation_swaps_axes(orientation);
  const ResizeTarget t =
      resize_target(swap ? src.height : src.width, swap ? src.width : src.height, fit_1200()).value();
  const unsigned threads = unsigned(state.range(0));
  for (auto _ : state) {
    // What apply_resize does for a plain fit, without copying the source it would take by value.
    Result<Image> out = resample_region_oriented(src, orientation, t.scaled_width, t.scaled_height, 0, 0,
                                                 t.scaled_width, t.scaled_height, ResampleFilter::lanczos3, threads);
    if (!out) {
      state.SkipWithError(out.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(out->data.data());
  }
  state.SetLabel(std::to_string(src.width) + "x" + std::to_string(src.height) + " stored, orientation " +
                 std::to_string(orientation));
}
BENCHMARK_CAPTURE(BM_ResizeFit1200, upright, 1)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ResizeFit1200, turned, 6)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_DecodeResizeEncodeJpeg85(benchmark::State& state) {
  testing::MemoryFs fs;  // the decoder's own reading, without the disk
  fs.put("/bench/in.jpg", source_jpeg());
  const ResizeOptions o = fit_1200();
  const unsigned threads = unsigned(state.range(0));
  size_t out_bytes = 0;
  for (auto _ : state) {
    auto decoded = open_image(fs, "/bench/in.jpg");
    if (!decoded) {
      state.SkipWithError(decoded.error().message.c_str());
      return;
    }
    Image src = std::move(decoded->image);
    const ResizeTarget t = resize_target(src.width, src.height, o).value();
    Result<Image> out = apply_resize(std::move(src), t, o, OutputFormat::jpeg, threads);
    if (!out) {
      state.SkipWithError(out.error().message.c_str());
      return;
    }
    auto enc = encode_image(*out, OutputFormat::jpeg, o, EditOptions{});
    out_bytes = enc->bytes.size();
    benchmark::DoNotOptimize(out_bytes);
  }
  state.SetLabel(std::to_string(out_bytes) + " bytes out");
}
BENCHMARK(BM_DecodeResizeEncodeJpeg85)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace lumeto

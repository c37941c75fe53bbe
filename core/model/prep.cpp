#include "core/model/prep.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/model/ops/simd.h"
#include "core/parallel/row_bands.h"

namespace lumeto {

AxisWeights resample_axis_weights(ModelResample mode, uint32_t n, uint32_t m) {
  AxisWeights table(m);
  if (n == 0) return table;
  const double ratio = double(n) / double(m);
  for (uint32_t i = 0; i < m; ++i) {
    auto& taps = table[i];
    if (mode == ModelResample::cubic) {
      const double center = (i + 0.5) * ratio - 0.5;
      const auto base = static_cast<int64_t>(std::floor(center));
      const auto t = static_cast<float>(center - static_cast<double>(base));
      const float t1 = t + 1.0f, u = 1.0f - t;
      const float w0 = ((-0.75f * t1 + 3.75f) * t1 - 6.0f) * t1 + 3.0f;
      const float w1 = (1.25f * t - 2.25f) * t * t + 1.0f;
      const float w2 = (1.25f * u - 2.25f) * u * u + 1.0f;
      const float w3 = 1.0f - w0 - w1 - w2;
      const float w[4] = {w0, w1, w2, w3};
      for (int k = 0; k < 4; ++k) {
        const int64_t j = std::clamp<int64_t>(base - 1 + k, 0, int64_t(n) - 1);
        taps.push_back({static_cast<uint32_t>(j), w[k]});
      }
    } else {
      const double start = i * ratio, end = start + ratio;
      const auto first = std::min<uint64_t>(static_cast<uint64_t>(std::floor(start)), n - 1);
      const auto last = std::max<uint64_t>(std::min<uint64_t>(static_cast<uint64_t>(std::ceil(end)), n), first + 1);
      std::vector<std::pair<uint32_t, double>> cover;
      double sum = 0.0;
      for (uint64_t j = first; j < last; ++j) {
        const double c = std::min(end, double(j + 1)) - std::max(start, double(j));
        if (c > 0.0) {
          cover.emplace_back(static_cast<uint32_t>(j), c);
          sum += c;
        }
      }
      if (cover.empty()) {
        taps.push_back({static_cast<uint32_t>(first), 1.0f});
        continue;
      }
      for (auto [j, c] : cover) taps.push_back({j, static_cast<float>(c / sum)});
    }
  }
  return table;
}

namespace {

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

// One source row of `bpp`-byte pixels (RGBA or RGB) through the horizontal weights. The row's
// samples are first widened to floats in `wide` (exactly; sw × bpp values and one more), so a tap is
// one load, one multiply and one add with a pixel's samples as the lanes of a vector (a fourth lane
// computed and dropped). Four outputs are summed side by side so that their additions need not wait
// for each other; each channel's sum still runs from 0 over its own taps in the table's order.
template <size_t bpp>
LUMETO_ALWAYS_INLINE void horizontal_pixels_body(const uint8_t* row, const uint8_t* next_row, size_t sw,
                                                 const std::vector<AxisTap>* taps, size_t tw, float* wide, float* out) {
  for (size_t i = 0; i < sw * bpp; ++i) wide[i] = static_cast<float>(row[i]);
  wide[sw * bpp] = 0.0f;
  // The next row is asked of memory now, so that it arrives while this one's taps are summed.
  if (next_row)
    for (size_t i = 0; i < sw * bpp; i += 64) __builtin_prefetch(next_row + i);
  const auto tap = [&](F4& acc, const AxisTap& t) {
    F4 samples;
    std::memcpy(&samples, wide + size_t{t.index} * bpp, sizeof samples);
    acc += samples * F4{t.weight, t.weight, t.weight, t.weight};
  };
  constexpr size_t SIDE = 4;
  size_t o = 0;
  for (; o + SIDE <= tw; o += SIDE) {
    F4 acc[SIDE] = {};
    size_t common = taps[o].size();
    for (size_t i = 1; i < SIDE; ++i) common = std::min(common, taps[o + i].size());
    for (size_t k = 0; k < common; ++k)
      for (size_t i = 0; i < SIDE; ++i) tap(acc[i], taps[o + i][k]);
    for (size_t i = 0; i < SIDE; ++i) {
      for (size_t k = common; k < taps[o + i].size(); ++k) tap(acc[i], taps[o + i][k]);
      std::memcpy(out + (o + i) * 3, &acc[i], 3 * sizeof(float));
    }
  }
  for (; o < tw; ++o) {
    F4 acc = {0.0f, 0.0f, 0.0f, 0.0f};
    for (const AxisTap& t : taps[o]) tap(acc, t);
    std::memcpy(out + o * 3, &acc, 3 * sizeof(float));
  }
}
LUMETO_ALWAYS_INLINE void horizontal_row_body(const uint8_t* row, const uint8_t* next_row, size_t sw,
                                              const std::vector<AxisTap>* taps, size_t tw, float* wide, float* out) {
  horizontal_pixels_body<4>(row, next_row, sw, taps, tw, wide, out);
}
LUMETO_ALWAYS_INLINE void horizontal_rgb_row_body(const uint8_t* row, const uint8_t* next_row, size_t sw,
                                                  const std::vector<AxisTap>* taps, size_t tw, float* wide,
                                                  float* out) {
  horizontal_pixels_body<3>(row, next_row, sw, taps, tw, wide, out);
}
LUMETO_MODEL_KERNEL(horizontal_row,
                    (const uint8_t* row, const uint8_t* next_row, size_t sw, const std::vector<AxisTap>* taps,
                     size_t tw, float* wide, float* out),
                    (row, next_row, sw, taps, tw, wide, out))
LUMETO_MODEL_KERNEL(horizontal_rgb_row,
                    (const uint8_t* row, const uint8_t* next_row, size_t sw, const std::vector<AxisTap>* taps,
                     size_t tw, float* wide, float* out),
                    (row, next_row, sw, taps, tw, wide, out))

}  // namespace

std::variant<std::vector<uint8_t>, PrepCancelled, std::string> prepare_model_input(
    std::span<const uint8_t> rgba, uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th, ModelResample mode,
    const std::function<bool()>& cancelled) {
  return prepare_model_input(rgba, 4, sw, sh, tw, th, mode, cancelled);
}

std::variant<std::vector<uint8_t>, PrepCancelled, std::string> prepare_model_input(
    std::span<const uint8_t> pixels, unsigned bpp, uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th,
    ModelResample mode, const std::function<bool()>& cancelled) {
  if (tw == 0 || sh == 0 || sw == 0 || th == 0) return std::string("zero-sized image");
  if (bpp != 3 && bpp != 4) return std::string("pixels must have 3 or 4 bytes");
  if (pixels.size() / bpp / sw != sh || uint64_t(sw) * sh * bpp != pixels.size())
    return std::string(bpp == 4 ? "pixel buffer length does not match width x height x 4"
                                : "pixel buffer length does not match width x height x 3");
  const AxisWeights hx = resample_axis_weights(mode, sw, tw), vy = resample_axis_weights(mode, sh, th);
  const auto row_kernel = bpp == 4 ? pick_horizontal_row() : pick_horizontal_rgb_row();
  // Every value is written by the horizontal pass before the vertical one reads it.
  const std::unique_ptr<float[]> mid(new float[size_t{sh} * tw * 3]);
  // Source rows are independent: bands of them run on the compute executor, each row as on one thread.
  std::atomic<bool> stopped{false};
  auto banded = for_row_bands(sh, 0, [&](size_t begin, size_t end) {
    std::vector<float> wide(size_t{sw} * bpp + 1);
    for (size_t r = begin; r < end && !stopped.load(std::memory_order_relaxed); ++r) {
      if (r % 128 == 0 && cancelled && cancelled())
        stopped = true;
      else
        row_kernel(&pixels[r * sw * bpp], r + 1 < end ? &pixels[(r + 1) * sw * bpp] : nullptr, sw, hx.data(), tw,
                   wide.data(), &mid[r * tw * 3]);
    }
  });
  if (!banded) return std::move(banded.error().message);
  if (stopped) return PrepCancelled{};
  std::vector<uint8_t> result(size_t{th} * tw * 3);
  std::vector<float> acc(size_t{tw} * 3);
  for (size_t q = 0; q < th; ++q) {
    if (q % 128 == 0 && cancelled && cancelled()) return PrepCancelled{};
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (const AxisTap& t : vy[q]) {
      const float* src = &mid[size_t{t.index} * tw * 3];
      for (size_t k = 0; k < acc.size(); ++k) acc[k] += src[k] * t.weight;
    }
    for (size_t k = 0; k < acc.size(); ++k)
      result[q * tw * 3 + k] = static_cast<uint8_t>(std::clamp(std::floor(acc[k] + 0.5f), 0.0f, 255.0f));
  }
  return result;
}

namespace {

typedef int32_t I8 __attribute__((vector_size(32)));
typedef uint8_t B32 __attribute__((vector_size(32)));
typedef uint8_t U8 __attribute__((vector_size(8)));

// One mask row: the vertical blend of two rows already blended along x (`upper` from source row
// y0, `lower` from y1), clamped to [0, 1] and rounded to a byte, eight pixels at a time. For p in
// [0, 1], p × 255 + 0.5 is positive, so truncating it gives its floor and it lies in [0, 255]
// already: each result is the low byte of its 32-bit lane (the first, little-endian), picked by one
// shuffle (a narrowing conversion moved the lanes out one by one). The values are finite
// (remove_background checks them before).
LUMETO_ALWAYS_INLINE void mask_row_body(const float* upper, const float* lower, float fy, uint8_t* out, size_t w) {
  using namespace ops;
  const F8 f = splat8(fy), zero = splat8(0.0f), one = splat8(1.0f), scale = splat8(255.0f), half = splat8(0.5f);
  size_t x = 0;
  for (; x + 8 <= w; x += 8) {
    const F8 u = load8(upper + x);
    F8 p = (load8(lower + x) - u) * f + u;
    p = p < zero ? zero : p;
    p = one < p ? one : p;
    const I8 ints = __builtin_convertvector(p * scale + half, I8);
    B32 lanes;
    std::memcpy(&lanes, &ints, sizeof lanes);
    const U8 bytes = __builtin_shufflevector(lanes, lanes, 0, 4, 8, 12, 16, 20, 24, 28);
    std::memcpy(out + x, &bytes, sizeof bytes);
  }
  for (; x < w; ++x) {
    const float p = std::clamp((lower[x] - upper[x]) * fy + upper[x], 0.0f, 1.0f);
    out[x] = static_cast<uint8_t>(std::clamp(std::floor(p * 255.0f + 0.5f), 0.0f, 255.0f));
  }
}
LUMETO_MODEL_KERNEL(mask_row, (const float* upper, const float* lower, float fy, uint8_t* out, size_t w),
                    (upper, lower, fy, out, w))

}  // namespace

// Every mask row blends two source rows, and every source row serves several mask rows, so each
// source row is blended along x once per band (the columns' taps worked out once) and kept while it
// serves.
Result<std::vector<uint8_t>> upsample_mask(std::span<const float> v, uint32_t w, uint32_t h,
                                           const std::function<bool()>& cancelled, std::vector<uint8_t> room) {
  if (h == 0 || w == 0 || v.size() != 65536) return core_error(CoreErrorKind::internal, "bad mask size");
  std::vector<uint8_t> mask = std::move(room);
  mask.resize(size_t{w} * h);  // every byte is written below
  const float step_y = 256.0f / static_cast<float>(h), step_x = 256.0f / static_cast<float>(w);
  struct Column {
    uint32_t x0, x1;
    float fx;
  };
  std::vector<Column> columns(w);
  for (size_t x = 0; x < w; ++x) {
    const float sx = std::clamp((static_cast<float>(x) + 0.5f) * step_x - 0.5f, 0.0f, 255.0f);
    const auto x0 = static_cast<uint32_t>(std::floor(sx));
    columns[x] = {x0, std::min<uint32_t>(x0 + 1, 255), sx - static_cast<float>(x0)};
  }
  const auto row_kernel = pick_mask_row();
  // Mask rows are independent: bands of them run on the compute executor, each with its own two
  // blended source rows.
  std::atomic<bool> stopped{false};
  auto banded = for_row_bands(h, 0, [&](size_t begin, size_t end) {
    std::vector<float> rows[2] = {std::vector<float>(w), std::vector<float>(w)};
    int64_t held[2] = {-1, -1};
    // Source row r blended along x, computed into the slot that does not hold `keep`.
    const auto source_row = [&](size_t r, size_t keep) -> const float* {
      for (size_t i = 0; i < 2; ++i)
        if (held[i] == int64_t(r)) return rows[i].data();
      const size_t i = held[0] == int64_t(keep) ? 1 : 0;
      const float* src = &v[r * 256];
      for (size_t x = 0; x < w; ++x) {
        const Column& c = columns[x];
        rows[i][x] = (src[c.x1] - src[c.x0]) * c.fx + src[c.x0];
      }
      held[i] = int64_t(r);
      return rows[i].data();
    };
    for (size_t y = begin; y < end && !stopped.load(std::memory_order_relaxed); ++y) {
      if (y % 64 == 0 && cancelled && cancelled()) {
        stopped = true;
        break;
      }
      const float sy = std::clamp(step_y * (static_cast<float>(y) + 0.5f) - 0.5f, 0.0f, 255.0f);
      const auto y0 = static_cast<size_t>(std::floor(sy));
      const size_t y1 = std::min<size_t>(y0 + 1, 255);
      const float fy = sy - static_cast<float>(y0);
      const float* upper = source_row(y0, y1);
      const float* lower = source_row(y1, y0);
      row_kernel(upper, lower, fy, &mask[y * w], w);
    }
  });
  if (!banded) return std::move(banded.error());
  if (stopped) return core_error(CoreErrorKind::cancelled, "Cancelled");
  return mask;
}

}  // namespace lumeto

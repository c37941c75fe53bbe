#include "core/resample/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/image/exif.h"
#include "core/image/scratch.h"
#include "core/parallel/row_bands.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lumeto {

double resample_support(ResampleFilter filter) {
  switch (filter) {
    case ResampleFilter::lanczos3: return 3.0;
    case ResampleFilter::catmullRom: return 2.0;
    case ResampleFilter::triangle: return 1.0;
    case ResampleFilter::box: return 0.5;
  }
  return 1.0;
}

static double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double resample_kernel(ResampleFilter filter, double x) {
  const double a = std::fabs(x);
  switch (filter) {
    case ResampleFilter::lanczos3: return a < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
    case ResampleFilter::catmullRom:
      // Cubic convolution with B = 0, C = 1/2.
      if (a < 1.0) return (1.5 * a - 2.5) * a * a + 1.0;
      if (a < 2.0) return ((-0.5 * a + 2.5) * a - 4.0) * a + 2.0;
      return 0.0;
    case ResampleFilter::triangle: return a < 1.0 ? 1.0 - a : 0.0;
    case ResampleFilter::box: return (x >= -0.5 && x < 0.5) ? 1.0 : 0.0;
  }
  return 0.0;
}

namespace {

// The hot loops are written to vectorise without reordering any sum; ask for that even in builds
// whose optimisation level would not, and for an AVX2 copy picked at load time where it exists.
// Not under the sanitizers: the load-time pick (an ifunc resolver) runs before their runtimes are
// set up, which ThreadSanitizer answers with a crash at start.
#if defined(__GNUC__) && !defined(__clang__)
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define LUMETO_VECTOR_LOOPS __attribute__((optimize("O3"), target_clones("avx2", "default")))
#else
#define LUMETO_VECTOR_LOOPS __attribute__((optimize("O3")))
#endif
#else
#define LUMETO_VECTOR_LOOPS
#endif

// Weights of one pass: output sample i reads `count[i]` inputs from `start[i]`, with the weights
// at w[i * stride ...].
template <class W>
struct Taps {
  std::vector<uint32_t> start, count;
  uint32_t stride = 0;
  std::vector<W> w;
};

struct RealTaps {
  std::vector<uint32_t> start, count;
  uint32_t stride = 0;
  std::vector<double> w;  // normalised: each row sums to 1
};

// Taps of the outputs [first, first + n) of a resize from `in` to `out` samples.
RealTaps make_taps(uint32_t in, uint32_t out, uint32_t first, uint32_t n_out, ResampleFilter filter) {
  RealTaps t;
  const double scale = double(in) / double(out);
  const double widen = std::max(scale, 1.0);
  const double support = resample_support(filter) * widen;
  t.stride = uint32_t(std::ceil(support) * 2 + 2);
  t.start.resize(n_out);
  t.count.resize(n_out);
  t.w.assign(size_t(n_out) * t.stride, 0.0);
  std::vector<double> row(t.stride);
  if (filter == ResampleFilter::box && in >= out) {
    // Area averaging: source pixel k belongs to exactly one output, floor(k * out / in), decided
    // in integers so that no pixel on a boundary is counted twice or lost to rounding.
    for (uint32_t j = 0; j < n_out; ++j) {
      const uint64_t i = uint64_t(first) + j;
      const uint64_t lo = (i * in + out - 1) / out, hi = ((i + 1) * in + out - 1) / out;
      t.start[j] = uint32_t(lo);
      t.count[j] = uint32_t(std::min<uint64_t>(hi - lo, t.stride));
      for (uint32_t k = 0; k < t.count[j]; ++k) t.w[size_t(j) * t.stride + k] = 1.0 / double(t.count[j]);
    }
    return t;
  }
  for (uint32_t j = 0; j < n_out; ++j) {
    const uint64_t i = uint64_t(first) + j;
    const double center = (double(i) + 0.5) * scale;
    int64_t lo = int64_t(std::floor(center - support + 0.5));
    int64_t hi = int64_t(std::floor(center + support + 0.5));
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, in);
    if (hi <= lo) {  // only when rounding pushes an edge sample out of the window
      lo = std::min<int64_t>(int64_t(center), int64_t(in) - 1);
      hi = lo + 1;
    }
    uint32_t n = uint32_t(std::min<int64_t>(hi - lo, t.stride));
    double sum = 0;
    for (uint32_t k = 0; k < n; ++k) {
      row[k] = resample_kernel(filter, (double(lo + k) + 0.5 - center) / widen);
      sum += row[k];
    }
    if (sum == 0.0) {  // a window of zero crossings only: fall back to the nearest sample
      std::fill(row.begin(), row.begin() + n, 0.0);
      const int64_t nearest = std::clamp<int64_t>(int64_t(center), lo, lo + n - 1);
      row[size_t(nearest - lo)] = 1.0;
      sum = 1.0;
    }
    // Drop zero weights at both ends so the inner loops touch only contributing rows.
    uint32_t a = 0, b = n;
    while (a + 1 < b && row[a] == 0.0) ++a;
    while (b - 1 > a && row[b - 1] == 0.0) --b;
    t.start[j] = uint32_t(lo) + a;
    t.count[j] = b - a;
    for (uint32_t k = a; k < b; ++k) t.w[size_t(j) * t.stride + (k - a)] = row[k] / sum;
  }
  return t;
}

constexpr int kWeightBits = 14;
constexpr int kMidBits = 6;        // fraction bits of the 8-bit path's intermediate
constexpr size_t kMidPadding = 8;  // samples past the intermediate's end that vector loads may read
constexpr size_t kMaxBands = 64;   // more only adds hand-out cost on any machine we run on

// Fixed-point weights whose row sum is exactly 1 << kWeightBits, so flat areas stay flat.
Taps<int32_t> to_fixed(const RealTaps& r) {
  Taps<int32_t> t{r.start, r.count, r.stride, std::vector<int32_t>(r.w.size(), 0)};
  const double one = double(1 << kWeightBits);
  for (size_t i = 0; i < r.start.size(); ++i) {
    const double* src = &r.w[i * r.stride];
    int32_t* dst = &t.w[i * t.stride];
    int32_t sum = 0;
    uint32_t big = 0;
    for (uint32_t k = 0; k < r.count[i]; ++k) {
      dst[k] = int32_t(std::lround(src[k] * one));
      sum += dst[k];
      if (std::abs(src[k]) > std::abs(src[big])) big = k;
    }
    dst[big] += (1 << kWeightBits) - sum;
    // The vector paths multiply in 16 bits. Normalised weights stay far below 2, so this never
    // bites; it only keeps a freak window from wrapping around.
    for (uint32_t k = 0; k < r.count[i]; ++k) dst[k] = std::clamp<int32_t>(dst[k], INT16_MIN, INT16_MAX);
  }
  return t;
}

// to_fixed(make_taps(...)), from a few kept on the calling thread: a batch of pictures from one
// camera asks for the same two or four passes again and again, and building them takes a sine per
// weight. Entries are never changed once made, so a copy handed out is the same table whichever
// picture built it. Only tables of at most kKeptWeights weights are kept (a 6000-pixel side fitted
// to 1200 has 38,400), so a thread holds at most about a megabyte of them.
Taps<int32_t> fixed_taps(uint32_t in, uint32_t out, uint32_t first, uint32_t n_out, ResampleFilter filter) {
  struct Entry {
    uint32_t in, out, first, n_out;
    ResampleFilter filter;
    Taps<int32_t> taps;
  };
  constexpr size_t kKept = 4;  // a camera's landscape and portrait passes
  constexpr size_t kKeptWeights = 65536;
  thread_local std::vector<Entry> kept;
  for (size_t i = 0; i < kept.size(); ++i) {
    const Entry& e = kept[i];
    if (e.in == in && e.out == out && e.first == first && e.n_out == n_out && e.filter == filter) {
      std::rotate(kept.begin(), kept.begin() + i, kept.begin() + i + 1);  // most recent first
      return kept.front().taps;
    }
  }
  Taps<int32_t> t = to_fixed(make_taps(in, out, first, n_out, filter));
  if (t.w.size() > kKeptWeights) return t;
  if (kept.size() == kKept) kept.pop_back();
  kept.insert(kept.begin(), Entry{in, out, first, n_out, filter, t});
  return t;
}

Taps<float> to_float(const RealTaps& r) {
  Taps<float> t{r.start, r.count, r.stride, std::vector<float>(r.w.size())};
  for (size_t i = 0; i < r.w.size(); ++i) t.w[i] = float(r.w[i]);
  return t;
}

// Stores of each pass: from the accumulator to the next buffer's sample type.
struct MidFrom8 {  // 8-bit input, weights 2^14 -> intermediate with a 2^6 fraction
  int16_t operator()(int32_t acc) const {
    const int32_t v = (acc + (1 << (kWeightBits - kMidBits - 1))) >> (kWeightBits - kMidBits);
    return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
  }
};
struct EightFromMid {
  uint8_t operator()(int32_t acc) const {
    const int32_t v = (acc + (1 << (kWeightBits + kMidBits - 1))) >> (kWeightBits + kMidBits);
    return uint8_t(std::clamp<int32_t>(v, 0, 255));
  }
};
struct FloatKeep {
  float operator()(float acc) const { return acc; }
};
struct SixteenFromFloat {
  uint16_t operator()(float acc) const { return uint16_t(std::clamp(std::floor(acc + 0.5f), 0.0f, 65535.0f)); }
};

// One pass along the slow axis: output row r is the weighted sum of input rows start[r] ...
// Each row is `n` samples. The inner loop runs along a row, independent per sample, so the
// compiler vectorises it without reordering any sum: the result never depends on the vector width.
template <class In, class Out, class Acc, class Store>
LUMETO_VECTOR_LOOPS void row_pass(const In* __restrict src, size_t n, const Acc* __restrict weights,
                                  const uint32_t* start, const uint32_t* count, uint32_t stride, size_t r0, size_t r1,
                                  Out* __restrict dst) {
  constexpr size_t kChunk = 512;
  alignas(64) Acc acc[kChunk];
  const Store store{};
  for (size_t r = r0; r < r1; ++r) {
    const Acc* w = weights + r * stride;
    const In* base = src + size_t(start[r]) * n;
    const uint32_t taps = count[r];
    Out* out = dst + r * n;
    for (size_t x0 = 0; x0 < n; x0 += kChunk) {
      const size_t len = std::min(kChunk, n - x0);
      const In* s0 = base + x0;
      {
        const Acc w0 = w[0];
        for (size_t x = 0; x < len; ++x) acc[x] = w0 * Acc(s0[x]);
      }
      uint32_t t = 1;
      for (; t + 1 < taps; t += 2) {
        const In* a = s0 + size_t(t) * n;
        const In* b = a + n;
        const Acc wa = w[t], wb = w[t + 1];
        for (size_t x = 0; x < len; ++x) acc[x] = acc[x] + wa * Acc(a[x]) + wb * Acc(b[x]);
      }
      if (t < taps) {
        const In* a = s0 + size_t(t) * n;
        const Acc wa = w[t];
        for (size_t x = 0; x < len; ++x) acc[x] = acc[x] + wa * Acc(a[x]);
      }
      for (size_t x = 0; x < len; ++x) out[x0 + x] = store(acc[x]);
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define LUMETO_HAVE_AVX2_PATH 1
// The 8-bit vertical pass with 16-bit multiplies: pairs of taps are interleaved so one madd adds
// two products per lane. Integer sums do not depend on their order, so this gives exactly what
// the plain loop gives.
// The steps of the 8-bit vertical pass on sixteen samples. Taps go in pairs: the pair's weights
// (0 for a tap past the last) multiply the two rows' samples interleaved, one madd for both.
__attribute__((target("avx2"), always_inline)) inline __m256i tap_pair_weights(const int32_t* w, uint32_t t,
                                                                               uint32_t taps) {
  const uint32_t second = t + 1 < taps ? uint32_t(w[t + 1]) : 0u;
  return _mm256_set1_epi32(int32_t((second << 16) | (uint32_t(w[t]) & 0xFFFF)));
}

__attribute__((target("avx2"), always_inline)) inline void add_tap_pair(__m256i* acc, const uint8_t* s,
                                                                        const uint8_t* s2, __m256i wv) {
  const __m256i p = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
  const __m256i q = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s2)));
  acc[0] = _mm256_add_epi32(acc[0], _mm256_madd_epi16(_mm256_unpacklo_epi16(p, q), wv));
  acc[1] = _mm256_add_epi32(acc[1], _mm256_madd_epi16(_mm256_unpackhi_epi16(p, q), wv));
}

__attribute__((target("avx2"), always_inline)) inline void store_mid16(const __m256i* acc, int16_t* out) {
  const __m256i round = _mm256_set1_epi32(1 << (kWeightBits - kMidBits - 1));
  const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(acc[0], round), kWeightBits - kMidBits);
  const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(acc[1], round), kWeightBits - kMidBits);
  // The unpacks split each 128-bit lane into halves; the saturating pack puts them back in order.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packs_epi32(lo, hi));
}

// V vectors of sixteen outputs, from samples `s` of the first tap row (rows `n` apart) into `out`,
// their sums kept in registers through all the taps.
template <size_t V>
__attribute__((target("avx2"), always_inline)) inline void vertical_vectors_8bit_avx2(const uint8_t* s, size_t n,
                                                                                      const int32_t* w, uint32_t taps,
                                                                                      int16_t* out) {
  __m256i acc[2 * V];
  for (size_t v = 0; v < 2 * V; ++v) acc[v] = _mm256_setzero_si256();
  for (uint32_t t = 0; t < taps; t += 2, s += 2 * n) {
    const __m256i wv = tap_pair_weights(w, t, taps);
    const uint8_t* s2 = t + 1 < taps ? s + n : s;  // its weight is 0 when there is no second tap
    for (size_t v = 0; v < V; ++v) add_tap_pair(acc + 2 * v, s + 16 * v, s2 + 16 * v, wv);
  }
  for (size_t v = 0; v < V; ++v) store_mid16(acc + 2 * v, out + 16 * v);
}

__attribute__((target("avx2"))) void vertical_pass_8bit_avx2(const uint8_t* src, size_t n, const int32_t* weights,
                                                             const uint32_t* start, const uint32_t* count,
                                                             uint32_t stride, size_t r0, size_t r1, int16_t* dst) {
  const MidFrom8 store{};
  for (size_t r = r0; r < r1; ++r) {
    const int32_t* w = weights + r * stride;
    const uint8_t* base = src + size_t(start[r]) * n;
    const uint32_t taps = count[r];
    int16_t* out = dst + r * n;
    // Blocks of the row stay in L1 while every tap row streams through once. A row shorter than a
    // block (a turned band's tile, three vectors) keeps its sums in registers instead: in memory,
    // their loads and stores would cost more than the arithmetic.
    constexpr size_t kBlock = 512;
    alignas(32) __m256i acc[kBlock / 8];
    size_t x = 0;
    if (n < kBlock) {
      for (; x + 64 <= n; x += 64) vertical_vectors_8bit_avx2<4>(base + x, n, w, taps, out + x);
      switch ((n - x) / 16) {
        case 3: vertical_vectors_8bit_avx2<3>(base + x, n, w, taps, out + x); break;
        case 2: vertical_vectors_8bit_avx2<2>(base + x, n, w, taps, out + x); break;
        case 1: vertical_vectors_8bit_avx2<1>(base + x, n, w, taps, out + x); break;
        default: break;
      }
      x = n / 16 * 16;
    }
    for (; x + 16 <= n; x += kBlock) {
      const size_t len = std::min(kBlock, (n - x) & ~size_t(15));
      const size_t vecs = len / 16;
      for (size_t v = 0; v < 2 * vecs; ++v) acc[v] = _mm256_setzero_si256();
      const uint8_t* s = base + x;
      for (uint32_t t = 0; t < taps; t += 2, s += 2 * n) {
        const __m256i wv = tap_pair_weights(w, t, taps);
        const uint8_t* s2 = t + 1 < taps ? s + n : s;
        for (size_t v = 0; v < vecs; ++v) add_tap_pair(acc + 2 * v, s + 16 * v, s2 + 16 * v, wv);
      }
      for (size_t v = 0; v < vecs; ++v) store_mid16(acc + 2 * v, out + x + 16 * v);
      if (len < kBlock) {
        x += len;
        break;
      }
    }
    for (; x < n; ++x) {
      int32_t sum = 0;
      for (uint32_t t = 0; t < taps; ++t) sum += w[t] * int32_t(base[x + size_t(t) * n]);
      out[x] = store(sum);
    }
  }
}

// The 8-bit horizontal pass with 16-bit multiply-adds, over 16-bit copies of the weights (`w16`,
// rows of `stride16` entries, a multiple of eight, zero past each row's taps). Colour takes two
// taps per madd (their pixels shuffled into channel pairs), grey eight, grey with alpha four
// (shuffled into value pairs and alpha pairs). Loads reach at most seven samples past a row's
// last tap, which the intermediate's padding covers; the zero weights cancel what they read.
template <unsigned C, class Out = uint8_t, class Store = EightFromMid>
__attribute__((target("avx2"))) void horizontal_pass_8bit_avx2(const int16_t* src, size_t in_w, const int16_t* w16,
                                                               const uint32_t* start, const uint32_t* count,
                                                               uint32_t stride16, size_t out_w, size_t r0, size_t r1,
                                                               Out* dst) {
  const __m128i mask = C == 4   ? _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15)
                       : C == 3 ? _mm_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1)
                                : _mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
  constexpr uint32_t kStep = C >= 3 ? 2 : 8 / C;   // taps per madd
  constexpr size_t kAdvance = C >= 3 ? 2 * C : 8;  // samples per madd
  const Store store{};
  for (size_t r = r0; r < r1; ++r) {
    const int16_t* row = src + r * in_w * C;
    Out* out = dst + r * out_w * C;
    for (size_t x = 0; x < out_w; ++x) {
      const int16_t* w = w16 + x * stride16;
      const int16_t* s = row + size_t(start[x]) * C;
      const uint32_t taps = count[x];
      __m128i acc = _mm_setzero_si128();
      for (uint32_t t = 0; t < taps; t += kStep, s += kAdvance) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i wv;
        if constexpr (C >= 3) {
          int32_t pair;
          std::memcpy(&pair, w + t, 4);
          wv = _mm_set1_epi32(pair);
        } else if constexpr (C == 2) {
          wv = _mm_shuffle_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + t)), _MM_SHUFFLE(1, 1, 0, 0));
        } else {
          wv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + t));
        }
        acc = _mm_add_epi32(acc, _mm_madd_epi16(C == 1 ? v : _mm_shuffle_epi8(v, mask), wv));
      }
      alignas(16) int32_t lane[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lane), acc);
      if constexpr (C >= 3) {
        for (unsigned c = 0; c < C; ++c) out[x * C + c] = store(lane[c]);
      } else if constexpr (C == 2) {
        out[2 * x] = store(lane[0] + lane[2]);
        out[2 * x + 1] = store(lane[1] + lane[3]);
      } else {
        out[x] = store(lane[0] + lane[1] + lane[2] + lane[3]);
      }
    }
  }
}

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// Sixteen rows of colour pixels turned into rows of one pixel from each: pixel j of row i (at
// rows + i * row_bytes + 3 * j) goes to tile + j * 48 + 3 * i, for j below `n`, a multiple of 16.
// Each 4 x 4 block of pixels is widened to words, transposed and packed again. Loads reach four
// bytes past a row's last pixel and stores four bytes past the tile's last row; a store's spill
// into the next tile row is overwritten when that row is written.
__attribute__((target("avx2"))) void turn_rgb_rows16_avx2(const uint8_t* rows, size_t row_bytes, size_t n,
                                                          uint8_t* tile) {
  const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  for (size_t j = 0; j < n; j += 4) {
    __m128i col[4][4];  // [pixel of the four][group of four rows]
    for (size_t g = 0; g < 4; ++g) {
      __m128i r[4];
      for (size_t i = 0; i < 4; ++i)
        r[i] = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + (4 * g + i) * row_bytes + 3 * j)), widen);
      const __m128i a = _mm_unpacklo_epi32(r[0], r[1]), b = _mm_unpacklo_epi32(r[2], r[3]);
      const __m128i c = _mm_unpackhi_epi32(r[0], r[1]), d = _mm_unpackhi_epi32(r[2], r[3]);
      col[0][g] = _mm_unpacklo_epi64(a, b);
      col[1][g] = _mm_unpackhi_epi64(a, b);
      col[2][g] = _mm_unpacklo_epi64(c, d);
      col[3][g] = _mm_unpackhi_epi64(c, d);
    }
    for (size_t p = 0; p < 4; ++p)
      for (size_t g = 0; g < 4; ++g)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(tile + (j + p) * 48 + 12 * g), _mm_shuffle_epi8(col[p][g], pack));
  }
}
#endif

// One pass along rows: output pixel x of a row is the weighted sum of input pixels start[x] ...
// The channel count is a template argument so the per-pixel sums stay in registers.
template <unsigned C, class In, class Out, class Acc, class Store>
LUMETO_VECTOR_LOOPS void column_pass(const In* __restrict src, size_t in_w, const Acc* __restrict weights,
                                     const uint32_t* start, const uint32_t* count, uint32_t stride, size_t out_w,
                                     size_t r0, size_t r1, Out* __restrict dst) {
  const Store store{};
  for (size_t r = r0; r < r1; ++r) {
    const In* row = src + r * in_w * C;
    Out* out = dst + r * out_w * C;
    for (size_t x = 0; x < out_w; ++x) {
      const Acc* w = weights + x * stride;
      const In* s = row + size_t(start[x]) * C;
      Acc acc[C] = {};
      for (uint32_t t = 0; t < count[x]; ++t, s += C)
        for (unsigned c = 0; c < C; ++c) acc[c] = acc[c] + w[t] * Acc(s[c]);
      for (unsigned c = 0; c < C; ++c) out[x * C + c] = store(acc[c]);
    }
  }
}

// The same sums as `t` (outputs of an axis `in` samples long) for the axis read backwards: output
// j of the result is output n - 1 - j of `t`, over the mirrored inputs with the weights reversed.
// Integer sums do not depend on their order, so on 8-bit samples this is exact.
template <class W>
Taps<W> mirrored(const Taps<W>& t, uint32_t in) {
  Taps<W> r{t.start, t.count, t.stride, std::vector<W>(t.w.size(), W{})};
  const size_t n = t.start.size();
  for (size_t j = 0; j < n; ++j) {
    const size_t from = n - 1 - j;
    const uint32_t count = t.count[from];
    r.start[j] = in - t.start[from] - count;
    r.count[j] = count;
    for (uint32_t k = 0; k < count; ++k) r.w[j * t.stride + k] = t.w[from * t.stride + (count - 1 - k)];
  }
  return r;
}

// 16-bit copies of the horizontal weights for the vector pass (rows of a multiple of eight, zero
// past each row's taps); empty where that pass is not used.
template <class Mid, class Acc>
std::vector<int16_t> weights16(const Taps<Acc>& ht, uint32_t& stride16) {
  std::vector<int16_t> w16;
  stride16 = (ht.stride + 7) / 8 * 8;
#ifdef LUMETO_HAVE_AVX2_PATH
  if constexpr (std::is_same_v<Mid, int16_t>) {
    if (have_avx2()) {
      const size_t n = ht.start.size();
      w16.assign(n * stride16, 0);
      for (size_t x = 0; x < n; ++x)
        for (uint32_t t = 0; t < ht.count[x]; ++t) w16[x * stride16 + t] = int16_t(ht.w[x * ht.stride + t]);
    }
  }
#endif
  return w16;
}

// The intermediate is one of the thread's kept buffers (core/image/scratch.h): its pass writes all
// of it, and the padding that vector loads may read is cleared here.
template <class Mid>
struct MidBuffer {
  std::vector<uint8_t> bytes;
  explicit MidBuffer(size_t samples) : bytes(take_scratch((samples + kMidPadding) * sizeof(Mid))) {
    std::fill(data() + samples, data() + samples + kMidPadding, Mid{});
  }
  ~MidBuffer() { keep_scratch(std::move(bytes)); }
  MidBuffer(const MidBuffer&) = delete;
  MidBuffer& operator=(const MidBuffer&) = delete;
  Mid* data() { return reinterpret_cast<Mid*>(bytes.data()); }
};

// The vertical pass first, on whole rows, then the horizontal one on the (usually far fewer)
// output rows; `vt` and `ht` are the taps of the rows and columns made.
template <class In, class Mid, class Out, class Acc, class StoreMid, class StoreOut>
Status<> resample_two_pass(const In* src, uint32_t sw, unsigned C, const Taps<Acc>& vt, const Taps<Acc>& ht,
                           size_t bands, Out* dst) {
  const uint32_t dw = uint32_t(ht.start.size()), dh = uint32_t(vt.start.size());
  const size_t row_n = size_t(sw) * C;
  MidBuffer<Mid> kept(size_t(dh) * row_n);
  Mid* const mid = kept.data();
  const Status<> vertical = for_bands(dh, bands, [&](size_t a, size_t b) {
#ifdef LUMETO_HAVE_AVX2_PATH
    if constexpr (std::is_same_v<In, uint8_t>) {
      if (have_avx2()) {
        vertical_pass_8bit_avx2(src, row_n, vt.w.data(), vt.start.data(), vt.count.data(), vt.stride, a, b, mid);
        return;
      }
    }
#endif
    row_pass<In, Mid, Acc, StoreMid>(src, row_n, vt.w.data(), vt.start.data(), vt.count.data(), vt.stride, a, b, mid);
  });
  if (!vertical) return vertical;
  uint32_t stride16 = 0;
  const std::vector<int16_t> w16 = weights16<Mid>(ht, stride16);
  return for_bands(dh, bands, [&](size_t a, size_t b) {
    const auto run = [&](auto channels) {
      column_pass<decltype(channels)::value, Mid, Out, Acc, StoreOut>(mid, sw, ht.w.data(), ht.start.data(),
                                                                      ht.count.data(), ht.stride, dw, a, b, dst);
    };
#ifdef LUMETO_HAVE_AVX2_PATH
    if constexpr (std::is_same_v<Mid, int16_t>) {
      if (have_avx2()) {
        const auto pass = C == 1   ? horizontal_pass_8bit_avx2<1>
                          : C == 2 ? horizontal_pass_8bit_avx2<2>
                          : C == 3 ? horizontal_pass_8bit_avx2<3>
                                   : horizontal_pass_8bit_avx2<4>;
        pass(mid, sw, w16.data(), ht.start.data(), ht.count.data(), stride16, dw, a, b, dst);
        return;
      }
    }
#endif
    switch (C) {
      case 1: run(std::integral_constant<unsigned, 1>{}); break;
      case 2: run(std::integral_constant<unsigned, 2>{}); break;
      case 3: run(std::integral_constant<unsigned, 3>{}); break;
      default: run(std::integral_constant<unsigned, 4>{}); break;
    }
  });
}

// Runs f(std::integral_constant<unsigned, C>) for the channel count C (1 to 4).
template <class F>
void with_channels(unsigned C, const F& f) {
  switch (C) {
    case 1: f(std::integral_constant<unsigned, 1>{}); break;
    case 2: f(std::integral_constant<unsigned, 2>{}); break;
    case 3: f(std::integral_constant<unsigned, 3>{}); break;
    default: f(std::integral_constant<unsigned, 4>{}); break;
  }
}

// Outputs [first, first + n) of the vertical pass `t` over a window of rows of `row_n` samples
// whose row 0 is input row `base`; `adj` has room for n starts.
template <class In, class Out, class Store>
void window_pass(const In* window, size_t row_n, uint32_t base, const Taps<int32_t>& t, size_t first, size_t n,
                 uint32_t* adj, Out* dst) {
  for (size_t k = 0; k < n; ++k) adj[k] = t.start[first + k] - base;
  const int32_t* w = t.w.data() + first * t.stride;
  const uint32_t* count = t.count.data() + first;
#ifdef LUMETO_HAVE_AVX2_PATH
  if constexpr (std::is_same_v<In, uint8_t>) {
    if (have_avx2()) {
      vertical_pass_8bit_avx2(window, row_n, w, adj, count, t.stride, 0, n, dst);
      return;
    }
  }
#endif
  row_pass<In, Out, int32_t, Store>(window, row_n, w, adj, count, t.stride, 0, n, dst);
}

// The first pass of an 8-bit picture stored on its side, over a band of at most kMaxTurnedBand
// of its rows: they are turned into a tile of one row per stored column, k pixels wide, which goes
// through the vertical pass, whose vector code is far faster than the horizontal one on 8-bit
// samples; the sums are the same, and so the intermediate. Its rows are then turned back. The
// buffers are kept from band to band; nothing else is shared.
constexpr uint32_t kMaxTurnedBand = 16;

struct TurnedBand {
  std::vector<uint8_t> tile;
  std::vector<int16_t> mid;
  std::vector<uint32_t> start;

  TurnedBand(uint32_t w, unsigned C, size_t n_across)
      : tile(size_t(w) * kMaxTurnedBand * C + kMidPadding),
        mid(n_across * kMaxTurnedBand * C + kMidPadding),
        start(n_across) {}

  // Columns [x0, x0 + w) of the k rows at `rows` (`row_bytes` apart; a load may read four bytes
  // past the last pixel of the last row, which the caller's buffer must hold) through `across`,
  // into k intermediate rows at `out`, `out_stride` samples apart. Writes nothing outside them.
  void run(const uint8_t* rows, size_t row_bytes, uint32_t x0, uint32_t w, uint32_t k, unsigned C,
           const Taps<int32_t>& across, int16_t* out, size_t out_stride) {
    const size_t tile_n = size_t(k) * C, n_across = across.start.size();
    with_channels(C, [&](auto channels) {
      constexpr unsigned K = decltype(channels)::value;
      const uint8_t* from = rows + size_t(x0) * K;
      uint8_t* to = tile.data();
      uint32_t j = 0;
#ifdef LUMETO_HAVE_AVX2_PATH
      if constexpr (K == 3) {
        if (k == kMaxTurnedBand && have_avx2()) {
          j = w / 16 * 16;
          turn_rgb_rows16_avx2(from, row_bytes, j, to);
          from += size_t(j) * K;
          to += size_t(j) * tile_n;
        }
      }
#endif
      // Colour pixels move as four bytes, a load and a store each: the byte past a pixel is
      // overwritten by the next one, and the tile's padding takes the last.
      constexpr unsigned M = K == 3 ? 4 : K;
      for (; j < w; ++j, from += K)
        for (uint32_t i = 0; i < k; ++i, to += K) std::memcpy(to, from + i * row_bytes, M);
    });
    window_pass<uint8_t, int16_t, MidFrom8>(tile.data(), tile_n, 0, across, 0, n_across, start.data(), mid.data());
    with_channels(C, [&](auto channels) {
      constexpr unsigned K = decltype(channels)::value;
      // The same four-sample moves, but for each row's last pixel: no row writes into the next.
      constexpr unsigned M = K == 3 ? 4 : K;
      for (uint32_t i = 0; i < k; ++i) {
        int16_t* to = out + i * out_stride;
        const int16_t* from = mid.data() + size_t(i) * K;
        for (size_t r = 0; r + 1 < n_across; ++r) std::memcpy(to + r * K, from + r * tile_n, M * sizeof(int16_t));
        if (n_across) std::memcpy(to + (n_across - 1) * K, from + (n_across - 1) * tile_n, K * sizeof(int16_t));
      }
    });
  }
};

// For an 8-bit picture stored on its side: the upright picture's vertical pass runs along the
// stored rows, so here it comes first, band by band of stored rows (TurnedBand), into the
// intermediate, and the upright horizontal pass follows as a vertical one over its rows. The rounding between
// the passes is therefore the upright picture's. `across` holds the taps of the stored columns
// made (the upright rows), `down` those of the stored rows made (the upright columns).
Status<> resample_two_pass_across(const uint8_t* src, uint32_t sw, uint32_t sh, unsigned C, const Taps<int32_t>& across,
                                  const Taps<int32_t>& down, size_t bands, uint8_t* dst) {
  const uint32_t mw = uint32_t(across.start.size());
  const size_t mid_n = size_t(mw) * C, row_bytes = size_t(sw) * C;
  MidBuffer<int16_t> kept(size_t(sh) * mid_n);
  int16_t* const mid = kept.data();
  const Status<> first = for_bands(sh, bands, [&](size_t a, size_t b) {
    TurnedBand turned(sw, C, mw);
    std::vector<uint8_t> last;  // the picture's last rows, with room for the loads past them
    for (size_t y = a; y < b; y += kMaxTurnedBand) {
      const uint32_t k = uint32_t(std::min<size_t>(kMaxTurnedBand, b - y));
      const uint8_t* rows = src + y * row_bytes;
      if (y + k == sh) {
        last.assign(rows, rows + k * row_bytes);
        last.resize(last.size() + kMidPadding);
        rows = last.data();
      }
      turned.run(rows, row_bytes, 0, sw, k, C, across, mid + y * mid_n, mid_n);
    }
  });
  if (!first) return first;
  return for_bands(down.start.size(), bands, [&](size_t a, size_t b) {
    row_pass<int16_t, uint8_t, int32_t, EightFromMid>(mid, mid_n, down.w.data(), down.start.data(), down.count.data(),
                                                      down.stride, a, b, dst);
  });
}

struct Wanted {
  uint32_t width, height;  // the whole resized picture
  uint32_t x, y, w, h;     // the part of it that is made, inside it and at least 1 x 1
};

Wanted clamp_wanted(uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  Wanted r;
  r.width = std::max<uint32_t>(width, 1);
  r.height = std::max<uint32_t>(height, 1);
  r.x = std::min(x, r.width - 1);
  r.y = std::min(y, r.height - 1);
  r.w = std::clamp<uint32_t>(w, 1, r.width - r.x);
  r.h = std::clamp<uint32_t>(h, 1, r.height - r.y);
  return r;
}

bool buffer_fits(const Image& im) { return im.data.size() == im.pixel_count() * bytes_per_pixel(im.layout); }

// The rectangle of a picture of the wanted size: a plain copy.
Image copy_rect(const Image& src, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  if (x == 0 && y == 0 && w == src.width && h == src.height) return src;
  Image out = scratch_image(w, h, src.layout);
  const size_t bpp = bytes_per_pixel(src.layout);
  for (uint32_t r = 0; r < h; ++r) std::memcpy(out.row(r), src.row(y + r) + size_t(x) * bpp, size_t(w) * bpp);
  return out;
}

}  // namespace

Result<Image> resample(const Image& src, uint32_t width, uint32_t height, ResampleFilter filter, unsigned threads) {
  width = std::max<uint32_t>(width, 1);
  height = std::max<uint32_t>(height, 1);
  return resample_region(src, width, height, 0, 0, width, height, filter, threads);
}

namespace {

Result<Image> resample_rect(const Image& src, uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint32_t w,
                            uint32_t h, ResampleFilter filter, unsigned threads) {
  const Wanted r = clamp_wanted(width, height, x, y, w, h);
  // A buffer that disagrees with its size is never read: the caller gets a blank picture.
  if (!buffer_fits(src)) return Image(r.w, r.h, src.layout);
  if (src.width == r.width && src.height == r.height) return copy_rect(src, r.x, r.y, r.w, r.h);
  if (src.width == 0 || src.height == 0) return Image(r.w, r.h, src.layout);
  // Both passes write every sample, so a kept buffer's old contents never show.
  Image out = scratch_image(r.w, r.h, src.layout);
  const size_t bands = std::min(requested_bands(threads), kMaxBands);
  const unsigned C = channel_count(src.layout);
  const auto taps = [&](auto make) {
    return std::make_pair(make(make_taps(src.height, r.height, r.y, r.h, filter)),
                          make(make_taps(src.width, r.width, r.x, r.w, filter)));
  };
  Status<> done = Ok{};
  switch (bytes_per_sample(src.layout)) {
    case 1: {
      const Taps<int32_t> vt = fixed_taps(src.height, r.height, r.y, r.h, filter);
      const Taps<int32_t> ht = fixed_taps(src.width, r.width, r.x, r.w, filter);
      done = resample_two_pass<uint8_t, int16_t, uint8_t, int32_t, MidFrom8, EightFromMid>(
          src.data.data(), src.width, C, vt, ht, bands, out.data.data());
      break;
    }
    case 2: {
      const auto [vt, ht] = taps(to_float);
      done = resample_two_pass<uint16_t, float, uint16_t, float, FloatKeep, SixteenFromFloat>(
          reinterpret_cast<const uint16_t*>(src.data.data()), src.width, C, vt, ht, bands,
          reinterpret_cast<uint16_t*>(out.data.data()));
      break;
    }
    default: {
      const auto [vt, ht] = taps(to_float);
      done = resample_two_pass<float, float, float, float, FloatKeep, FloatKeep>(
          reinterpret_cast<const float*>(src.data.data()), src.width, C, vt, ht, bands,
          reinterpret_cast<float*>(out.data.data()));
      break;
    }
  }
  if (!done) return done.error();
  return out;
}

Result<Image> resample_rect_oriented(const Image& stored, uint8_t o, uint32_t width, uint32_t height, uint32_t x,
                                     uint32_t y, uint32_t w, uint32_t h, ResampleFilter filter, unsigned threads) {
  if (o < 2 || o > 8) return resample_rect(stored, width, height, x, y, w, h, filter, threads);
  const Wanted r = clamp_wanted(width, height, x, y, w, h);
  if (!buffer_fits(stored)) return Image(r.w, r.h, stored.layout);
  // Sums of floats in another order could differ in their last bit: those layouts turn first.
  if (bytes_per_sample(stored.layout) != 1)
    return resample_rect(apply_orientation(stored, o), width, height, x, y, w, h, filter, threads);
  const bool swap = orientation_swaps_axes(o);
  const uint32_t uw = swap ? stored.height : stored.width, uh = swap ? stored.width : stored.height;
  if (uw == r.width && uh == r.height) {
    const StoredRect s = stored_rect(stored.width, stored.height, o, r.x, r.y, r.w, r.h);
    return apply_orientation(copy_rect(stored, s.x, s.y, s.w, s.h), o);
  }
  if (uw == 0 || uh == 0) return Image(r.w, r.h, stored.layout);
  Taps<int32_t> vt = fixed_taps(uh, r.height, r.y, r.h, filter);
  Taps<int32_t> ht = fixed_taps(uw, r.width, r.x, r.w, filter);
  if (orientation_mirrors_y(o)) vt = mirrored(vt, uh);
  if (orientation_mirrors_x(o)) ht = mirrored(ht, uw);
  Image out = swap ? scratch_image(r.h, r.w, stored.layout) : scratch_image(r.w, r.h, stored.layout);
  const size_t bands = std::min(requested_bands(threads), kMaxBands);
  const unsigned C = channel_count(stored.layout);
  const Status<> done = swap ? resample_two_pass_across(stored.data.data(), stored.width, stored.height, C, vt, ht,
                                                        bands, out.data.data())
                             : resample_two_pass<uint8_t, int16_t, uint8_t, int32_t, MidFrom8, EightFromMid>(
                                   stored.data.data(), stored.width, C, vt, ht, bands, out.data.data());
  if (!done) return done.error();
  return apply_orientation(std::move(out), o);
}

}  // namespace

Result<Image> resample_region(const Image& src, uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint32_t w,
                              uint32_t h, ResampleFilter filter, unsigned threads) {
  return catch_as_error([&] { return resample_rect(src, width, height, x, y, w, h, filter, threads); });
}

namespace {

// `rows` rows of `in_w` pixels through the horizontal pass `t` (w16: its 16-bit weights, or empty).
template <class In, class Out, class Store>
void across_pass(const In* src, size_t in_w, unsigned C, const Taps<int32_t>& t,
                 [[maybe_unused]] const std::vector<int16_t>& w16, [[maybe_unused]] uint32_t stride16, size_t rows,
                 Out* dst) {
  const size_t out_w = t.start.size();
  with_channels(C, [&](auto channels) {
    constexpr unsigned K = decltype(channels)::value;
#ifdef LUMETO_HAVE_AVX2_PATH
    if (!w16.empty()) {
      horizontal_pass_8bit_avx2<K, Out, Store>(src, in_w, w16.data(), t.start.data(), t.count.data(), stride16, out_w,
                                               0, rows, dst);
      return;
    }
#endif
    column_pass<K, In, Out, int32_t, Store>(src, in_w, t.w.data(), t.start.data(), t.count.data(), t.stride, out_w, 0,
                                            rows, dst);
  });
}

constexpr uint32_t kStreamBatch = 16;  // vertical outputs made per call of the pass

}  // namespace

// Without a quarter turn the vertical pass comes first and reads a window of the cut's 8-bit rows;
// each batch of its outputs goes through the horizontal pass at once. With one, the first pass runs
// along each band of rows as it arrives (take_rows_across), into a window of intermediate rows that
// the vertical pass reads. Either way the taps, the pass order and so the rounding are
// resample_region_oriented's.
struct StreamingResample::State {
  uint32_t stored_w = 0, stored_h = 0;
  unsigned C = 1;
  uint8_t orientation = 1;
  StoredRect cut;
  bool swap = false;
  bool direct = false;  // the decoder writes straight into the window (nothing is cut away)
  Taps<int32_t> down, across;
  std::vector<int16_t> w16;
  uint32_t stride16 = 0;
  std::vector<uint32_t> end, low;  // per vertical output: its last input + 1; the least start from it on
  size_t row_n = 0;                // samples per window row
  size_t sample = 1;               // bytes per window sample
  std::vector<uint8_t> window;     // one of the thread's kept buffers: every row is written before it is read
  uint32_t cap = 0, win_first = 0, win_rows = 0;
  uint32_t received = 0, next_out = 0;
  std::vector<uint8_t> band;
  std::vector<int16_t> mid;
  std::optional<TurnedBand> turned;  // quarter turn: the first pass over each band
  std::vector<uint32_t> adj = std::vector<uint32_t>(kStreamBatch);
  Image out;

  ~State() { keep_scratch(std::move(window)); }

  uint8_t* window_row(uint32_t i) { return window.data() + size_t(i) * row_n * sample; }

  void make_room(uint32_t n) {
    if (win_rows + n <= cap) return;
    const uint32_t keep_from = next_out < low.size() ? low[next_out] : win_first + win_rows;
    const uint32_t drop = std::min(keep_from - win_first, win_rows);
    std::memmove(window.data(), window_row(drop), size_t(win_rows - drop) * row_n * sample);
    win_first += drop;
    win_rows -= drop;
  }

  void drain() {
    const uint32_t have = win_first + win_rows;
    const uint32_t n_out = uint32_t(end.size());
    while (next_out < n_out && end[next_out] <= have) {
      uint32_t b = next_out;
      while (b < n_out && end[b] <= have && b - next_out < kStreamBatch) ++b;
      const size_t n = b - next_out;
      if (!swap) {
        window_pass<uint8_t, int16_t, MidFrom8>(window.data(), row_n, win_first, down, next_out, n, adj.data(),
                                                mid.data());
        across_pass<int16_t, uint8_t, EightFromMid>(mid.data(), cut.w, C, across, w16, stride16, n, out.row(next_out));
      } else {
        window_pass<int16_t, uint8_t, EightFromMid>(reinterpret_cast<const int16_t*>(window.data()), row_n, win_first,
                                                    down, next_out, n, adj.data(), out.row(next_out));
      }
      next_out = b;
    }
  }

  // One stored row of the whole stored width, without a quarter turn.
  void take_row(const uint8_t* row) {
    make_room(1);
    std::memcpy(window_row(win_rows), row + size_t(cut.x) * C, size_t(cut.w) * C);
    ++win_rows;
    drain();
  }

  // The k cut rows at `rows` (of the whole stored width, in the band with its padding), with a
  // quarter turn: the first pass runs along them, into the window's next k rows.
  void take_rows_across(const uint8_t* rows, uint32_t k) {
    make_room(k);
    turned->run(rows, size_t(stored_w) * C, cut.x, cut.w, k, C, across,
                reinterpret_cast<int16_t*>(window_row(win_rows)), row_n);
    win_rows += k;
    drain();
  }
};

StreamingResample::StreamingResample(std::unique_ptr<State> s) : s_(std::move(s)) {}
StreamingResample::StreamingResample(StreamingResample&&) noexcept = default;
StreamingResample& StreamingResample::operator=(StreamingResample&&) noexcept = default;
StreamingResample::~StreamingResample() = default;

Result<StreamingResample> StreamingResample::start(uint32_t stored_width, uint32_t stored_height, PixelLayout layout,
                                                   uint8_t orientation, StoredRect cut, uint32_t width, uint32_t height,
                                                   uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                                   ResampleFilter filter) {
  return catch_as_error([&]() -> Result<StreamingResample> {
    if (bytes_per_sample(layout) != 1 || stored_width == 0 || stored_height == 0)
      return core_error(CoreErrorKind::internal, "Internal error while processing");
    auto st = std::make_unique<State>();
    State& s = *st;
    s.stored_w = stored_width;
    s.stored_h = stored_height;
    s.C = channel_count(layout);
    s.orientation = orientation < 2 || orientation > 8 ? 1 : orientation;
    s.cut.x = std::min(cut.x, stored_width);
    s.cut.y = std::min(cut.y, stored_height);
    s.cut.w = std::max<uint32_t>(1, std::min(cut.w, stored_width - s.cut.x));
    s.cut.h = std::max<uint32_t>(1, std::min(cut.h, stored_height - s.cut.y));
    s.swap = orientation_swaps_axes(s.orientation);
    const Wanted r = clamp_wanted(width, height, x, y, w, h);
    const uint32_t uw = s.swap ? s.cut.h : s.cut.w, uh = s.swap ? s.cut.w : s.cut.h;
    Taps<int32_t> vt = fixed_taps(uh, r.height, r.y, r.h, filter);
    Taps<int32_t> ht = fixed_taps(uw, r.width, r.x, r.w, filter);
    if (orientation_mirrors_y(s.orientation)) vt = mirrored(vt, uh);
    if (orientation_mirrors_x(s.orientation)) ht = mirrored(ht, uw);
    s.down = std::move(s.swap ? ht : vt);
    s.across = std::move(s.swap ? vt : ht);
    s.w16 = weights16<int16_t>(s.across, s.stride16);
    const size_t n_out = s.down.start.size();
    s.end.resize(n_out);
    s.low.resize(n_out);
    uint32_t span = 1;
    for (size_t j = n_out; j-- > 0;) {
      s.end[j] = s.down.start[j] + s.down.count[j];
      s.low[j] = j + 1 < n_out ? std::min(s.down.start[j], s.low[j + 1]) : s.down.start[j];
    }
    for (size_t j = 0; j < n_out; ++j) span = std::max(span, s.end[j] - s.low[j]);
    // Room for many bands past the rows in use: moving the live rows to the front is then rare.
    s.cap = span + 8 * MAX_BAND;
    s.sample = s.swap ? sizeof(int16_t) : 1;
    s.row_n = size_t(s.swap ? s.across.start.size() : s.cut.w) * s.C;
    s.direct = !s.swap && s.cut.x == 0 && s.cut.y == 0 && s.cut.w == stored_width && s.cut.h == stored_height;
    // The padding covers what the vector loads read past a row's last tap; zero weights cancel it.
    const size_t window_bytes = size_t(s.cap) * s.row_n * s.sample;
    s.window = take_scratch(window_bytes + kMidPadding * s.sample);
    std::fill(s.window.begin() + window_bytes, s.window.end(), uint8_t{0});
    s.band.resize(MAX_BAND * size_t(stored_width) * s.C + kMidPadding);
    if (!s.swap) s.mid.resize(kStreamBatch * s.row_n + kMidPadding);
    static_assert(MAX_BAND <= kMaxTurnedBand);
    if (s.swap) s.turned.emplace(s.cut.w, s.C, s.across.start.size());
    s.out = scratch_image(uint32_t(s.across.start.size()), uint32_t(n_out), layout);
    return StreamingResample(std::move(st));
  });
}

uint8_t* StreamingResample::room(uint32_t n) {
  State& s = *s_;
  if (!s.direct) return s.band.data();
  s.make_room(n);
  return s.window_row(s.win_rows);
}

void StreamingResample::add(uint32_t n) {
  State& s = *s_;
  n = std::min(n, s.stored_h - s.received);
  if (s.direct) {
    s.win_rows += n;
    s.received += n;
    s.drain();
    return;
  }
  const size_t row_bytes = size_t(s.stored_w) * s.C;
  const uint32_t a = std::max(s.received, s.cut.y), b = std::min(s.received + n, s.cut.y + s.cut.h);
  for (uint32_t k = a; k < b && !s.swap; ++k) s.take_row(s.band.data() + (k - s.received) * row_bytes);
  if (a < b && s.swap) s.take_rows_across(s.band.data() + (a - s.received) * row_bytes, b - a);
  s.received += n;
}

Image StreamingResample::finish() {
  State& s = *s_;
  while (s.received < s.stored_h) {
    const uint32_t n = std::min(MAX_BAND, s.stored_h - s.received);
    std::memset(room(n), 0, size_t(n) * s.stored_w * s.C);
    add(n);
  }
  return apply_orientation(std::move(s.out), s.orientation);
}

Result<Image> resample_region_oriented(const Image& stored, uint8_t orientation, uint32_t width, uint32_t height,
                                       uint32_t x, uint32_t y, uint32_t w, uint32_t h, ResampleFilter filter,
                                       unsigned threads) {
  return catch_as_error(
      [&] { return resample_rect_oriented(stored, orientation, width, height, x, y, w, h, filter, threads); });
}

}  // namespace lumeto

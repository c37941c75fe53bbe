/*
 * Measures how blurred a picture's edges are and sharpens it by repeatedly correcting its
 * luminance. The estimate fits a Gaussian width to the gradient peaks of sampled rows and columns.
 * The restoration works on float planes in 0..1, alternating two blurs per iteration, then limits
 * the result by local minima and maxima. Only the last pass writes the byte buffer, so the
 * luminance must be taken before it and stays a fixed reference. The public wrappers at the end
 * turn exceptions from the plain functions into errors.
 */
#include "core/enhance/deblur.h"

#include <algorithm>
#include <cmath>

#include "core/enhance/convolve.h"
#include "core/parallel/row_bands.h"
#include "core/base/saturate.h"
#include "core/enhance/tone.h"

namespace lumeto {
namespace {

// NaN fails both comparisons and comes back as NaN, so callers test isfinite first where the value
// may be stray.
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Strided access lets one walker serve rows and columns.
struct Line {
  const float* base;
  // 1 walks along a row; the plane width walks down a column.
  size_t stride;
  float operator[](size_t i) const { return base[i * stride]; }
};

// Appends one Gaussian sigma, in pixels, per gradient peak of the line. g is scratch that the
// caller reuses between lines; samples is never cleared here.
void profile_line(const Line& l, size_t n, std::vector<float>& g, std::vector<float>& samples) {
  if (n < 3) return;
  g.assign(n, 0.0f);
  for (size_t i = 1; i + 1 < n; ++i) g[i] = (l[i + 1] - l[i - 1]) * 0.5f;
  // Written as i + 4 <= n because n is unsigned and n - 4 would wrap on a short line.
  for (size_t i = 3; i + 4 <= n; ++i) {
    const float a = std::fabs(g[i]);
    // On a 0..1 plane 0.03 is about 7.7 grey levels per pixel, which drops noise and faint
    // texture. Equal neighbours both pass, so a flat-topped peak gives a sample for each.
    if (a < 0.03f || a < std::fabs(g[i - 1]) || a < std::fabs(g[i + 1])) continue;
    const float sign = g[i] > 0.0f ? 1.0f : -1.0f;
    float mass = a;
    // The area is summed outward while the gradient keeps its sign and stays above 12% of the
    // peak, for at most 24 pixels a side. Another edge of opposite direction therefore ends the
    // sum.
    for (size_t j = i - 1, steps = 0; j >= 1 && steps < 24 && sign * g[j] > 0.12f * a; --j, ++steps)
      mass += std::fabs(g[j]);
    const size_t right_end = std::min(i + 24, n - 2);
    for (size_t j = i + 1; j <= right_end && sign * g[j] > 0.12f * a; ++j) mass += std::fabs(g[j]);
    // Width of a Gaussian edge whose gradient has this area and peak (2.5066 = sqrt(2 pi)).
    if (mass > 0.08f) samples.push_back(mass / a / 2.5066f);
  }
}

}  // namespace

// data must hold width * height * channels bytes; nothing here checks it.
std::vector<float> luminance_plane(const uint8_t* data, uint32_t width, uint32_t height, unsigned channels) {
  const size_t count = size_t(width) * height;
  std::vector<float> l(count);
  const bool grey = channels <= 2;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = data + i * channels;
    const float r = p[0], g = grey ? p[0] : p[1], b = grey ? p[0] : p[2];
    l[i] = luma709(r, g, b) / 255.0f;
  }
  return l;
}

void gradient_profile(const std::vector<float>& luma, uint32_t width, uint32_t height, ScanDirection dir,
                      std::vector<float>& samples) {
  const bool rows = dir == ScanDirection::rows;
  const size_t lines = rows ? height : width, n = rows ? width : height;
  const size_t f = std::max<size_t>(1, (lines / 4) / 55);
  std::vector<float> g;
  for (size_t k = f / 2; k < lines; k += f) {
    const Line l = rows ? Line{luma.data() + k * width, 1} : Line{luma.data() + k, width};
    profile_line(l, n, g, samples);
  }
}

// A sigma of 0 means sharp or not measurable. edge_width keeps the raw quartile even when sigma is
// rounded down to 0.
BlurEstimate estimate_blur(const std::vector<float>& luma, uint32_t width, uint32_t height) {
  if (width <= 15 || height <= 15) return {};
  std::vector<float> samples;
  gradient_profile(luma, width, height, ScanDirection::rows, samples);
  gradient_profile(luma, width, height, ScanDirection::columns, samples);
  if (samples.size() < 25) return {};
  std::sort(samples.begin(), samples.end());
  // The lower quartile follows the sharper edges, so soft shadows and out-of-focus parts do not
  // inflate the estimate.
  const float c = samples[samples.size() / 4];
  // Removes the half-pixel width that even a perfectly sharp edge shows.
  const float d = std::sqrt(std::max(c * c - 0.25f, 0.0f));
  // A width of 1.5 gives sqrt(2.25 - 0.25) = 1.41, while 0.7 gives 0.49 and counts as sharp.
  return {c, d < 0.6f ? 0.0f : std::min(d, 4.0f)};
}

namespace {

Result<std::vector<float>> min_max(const std::vector<float>& plane, uint32_t width, uint32_t height, uint32_t r,
                                   bool want_max, unsigned threads) {
  const size_t w = width, h = height;
  std::vector<float> tmp(w * h), out(w * h);
  auto pick = [want_max](float a, float b) { return want_max ? std::max(a, b) : std::min(a, b); };
  // Min and max are exact, so the square splits into a row pass and a column pass.
  const Status<> rows = for_row_bands(h, threads, [&](size_t r0, size_t r1) {
    for (size_t y = r0; y < r1; ++y) {
      const float* src = plane.data() + y * w;
      float* dst = tmp.data() + y * w;
      for (size_t x = 0; x < w; ++x) {
        const size_t x0 = x >= r ? x - r : 0, x1 = std::min(w - 1, x + r);
        float v = src[x0];
        for (size_t i = x0 + 1; i <= x1; ++i) v = pick(v, src[i]);
        dst[x] = v;
      }
    }
  });
  if (!rows) return rows.error();
  // This pass reads rows of tmp beyond its own band, so the row pass must have finished on every
  // band before it starts.
  const Status<> columns = for_row_bands(h, threads, [&](size_t r0, size_t r1) {
    for (size_t y = r0; y < r1; ++y) {
      const size_t y0 = y >= r ? y - r : 0, y1 = std::min(h - 1, y + r);
      float* dst = out.data() + y * w;
      std::copy(tmp.data() + y0 * w, tmp.data() + y0 * w + w, dst);
      for (size_t yy = y0 + 1; yy <= y1; ++yy) {
        const float* src = tmp.data() + yy * w;
        for (size_t x = 0; x < w; ++x) dst[x] = pick(dst[x], src[x]);
      }
    }
  });
  if (!columns) return columns.error();
  return out;
}

Result<std::vector<float>> deconvolve(const std::vector<float>& luma, uint32_t width, uint32_t height, float sigma,
                                      unsigned threads) {
  sigma = clampf(sigma, 0.3f, 4.0f);
  const std::vector<float> kernel = gaussian_kernel(sigma);
  // Wider blurs get more rounds: sigma 0.3 runs 8, sigma 2 runs 14 and sigma 4 runs 22.
  const int iterations = std::clamp(int(std::round(4.0f * sigma + 6.0f)), 8, 24);
  const size_t w = width, h = height, count = w * h;
  std::vector<float> clamped(count), e(count), ratio(count);
  // Per-pixel steps over a band of rows at a time.
  auto each = [&](auto step) {
    return for_row_bands(h, threads, [&](size_t y0, size_t y1) {
      for (size_t i = y0 * w; i < y1 * w; ++i) step(i);
    });
  };
  if (Status<> s = each([&](size_t i) { clamped[i] = clampf(luma[i], 0.0f, 1.0f); }); !s) return s.error();
  e = clamped;
  // The per-pixel steps ride on the blur's rows while they are in cache. The ratio pass reads only
  // the ratio plane, so updating E in place cannot disturb its own blur.
  for (int it = 0; it < iterations; ++it) {
    const Status<> ratios = convolve_rows(e.data(), width, height, kernel, threads, [&](size_t y, const float* b) {
      const float* l = clamped.data() + y * w;
      float* q = ratio.data() + y * w;
      // The 0.001 on both sides avoids a division by zero and makes black over black a ratio of 1,
      // meaning no change.
      for (size_t x = 0; x < w; ++x) q[x] = (l[x] + 0.001f) / (b[x] + 0.001f);
    });
    if (!ratios) return ratios.error();
    // Richardson-Lucy blurs the ratio with the mirrored kernel; a Gaussian is symmetric, so the
    // same taps serve. Limiting the factor to 0.5..2 keeps one round from running away.
    const Status<> update = convolve_rows(ratio.data(), width, height, kernel, threads, [&](size_t y, const float* c) {
      float* ev = e.data() + y * w;
      for (size_t x = 0; x < w; ++x) ev[x] = clampf(ev[x] * clampf(c[x], 0.5f, 2.0f), 0.0f, 1.0f);
    });
    if (!update) return update.error();
  }
  // Keeps the restored edges from overshooting far beyond what the neighbourhood holds (ringing).
  const uint32_t r = uint32_t(std::min(std::ceil(sigma) + 1.0f, 8.0f));
  const Result<std::vector<float>> mn = min_max(luma, width, height, r, false, threads);
  if (!mn) return mn.error();
  const Result<std::vector<float>> mx = min_max(luma, width, height, r, true, threads);
  if (!mx) return mx.error();
  const Status<> limited = each([&](size_t i) {
    // With local extremes 0.2 and 0.8 the margin is 0.09, so the result stays within 0.11..0.89.
    // Where the window is flat the margin is 0 and the pixel returns to its input value.
    const float u = ((*mx)[i] - (*mn)[i]) * 0.15f;
    e[i] = clampf(e[i], std::max((*mn)[i] - u, 0.0f), std::min((*mx)[i] + u, 1.0f));
  });
  if (!limited) return limited.error();
  return e;
}

Status<> deblur(uint8_t* data, size_t len, uint32_t width, uint32_t height, unsigned channels,
                const DeblurSettings& settings, unsigned threads) {
  const float s = std::isfinite(settings.strength) ? clampf(settings.strength, 0.0f, 1.0f) : 0.0f;
  if (width < 8 || height < 8 || channels == 0 || channels > 4 || data == nullptr) return Ok{};
  if (len != size_t(width) * height * channels || s <= 0.0f || settings.mode == DeblurMode::none) return Ok{};
  const std::vector<float> l = luminance_plane(data, width, height, channels);
  float sigma;
  if (settings.mode == DeblurMode::manual && std::isfinite(settings.sigma)) {
    sigma = clampf(settings.sigma, 0.3f, 4.0f);
  } else {
    sigma = estimate_blur(l, width, height).sigma;
    // The estimate is either 0 or at least 0.6, so this stops exactly when nothing was measured.
    if (sigma < 0.3f) return Ok{};
  }
  const Result<std::vector<float>> deconvolved = deconvolve(l, width, height, sigma, threads);
  if (!deconvolved) return deconvolved.error();
  const std::vector<float>& e = *deconvolved;
  const bool alpha = channels == 2 || channels == 4;
  const unsigned colours = alpha ? channels - 1 : channels;
  return for_row_bands(height, threads, [&](size_t y0, size_t y1) {
    for (size_t i = y0 * width; i < y1 * width; ++i) {
      uint8_t* p = data + i * channels;
      if (alpha && p[channels - 1] == 0) continue;
      // One delta for all colours keeps their differences, and so the hue, until a channel reaches
      // 0 or 255. With e = 0.5, l = 0.4 and s = 0.5 each colour gains 12.75.
      const float delta = s * ((e[i] - l[i]) * 255.0f);
      for (unsigned c = 0; c < colours; ++c) p[c] = byte_from_float(float(p[c]) + delta);
    }
  });
}

}  // namespace

Result<std::vector<float>> window_min_max(const std::vector<float>& plane, uint32_t width, uint32_t height, uint32_t r,
                                          bool want_max, unsigned threads) {
  // min_max allocates its planes on the calling thread, outside the bands, so that exception has
  // to be caught here.
  return catch_as_error([&] { return min_max(plane, width, height, r, want_max, threads); });
}

Result<std::vector<float>> deconvolve_luma(const std::vector<float>& luma, uint32_t width, uint32_t height, float sigma,
                                           unsigned threads) {
  return catch_as_error([&] { return deconvolve(luma, width, height, sigma, threads); });
}

Status<> deblur_image(uint8_t* data, size_t len, uint32_t width, uint32_t height, unsigned channels,
                      const DeblurSettings& settings, unsigned threads) {
  return catch_as_error([&] { return deblur(data, len, width, height, channels, settings, threads); });
}

}  // namespace lumeto

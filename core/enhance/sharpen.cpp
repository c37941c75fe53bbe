/*
 * Sharpens in two passes over row bands. The first fills a plane with tone-mapped luminance, which
 * is then blurred; the second maps each pixel again and adds its limited difference from the blur
 * to the colour channels. No byte of the picture changes before the second pass, so both passes
 * map identical input. sharpen_buffer runs the whole job inside catch_as_error.
 */
#include "core/enhance/sharpen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/enhance/convolve.h"
#include "core/parallel/row_bands.h"
#include "core/base/saturate.h"

namespace lumeto {
namespace {
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

std::array<float, 3> mapped(std::span<const ToneStage> stages, const uint8_t* p, bool grey) {
  return grey ? tone_map_pixel(stages, p[0], p[0], p[0]) : tone_map_pixel(stages, p[0], p[1], p[2]);
}

Status<> sharpen(uint8_t* data, uint32_t width, uint32_t height, unsigned channels, std::span<const ToneStage> stages,
                 const SharpenSettings& settings, unsigned threads) {
  const size_t count = size_t(width) * height;
  if (count == 0) return Ok{};
  const bool alpha = channels == 2 || channels == 4;
  const bool grey = channels <= 2;
  const unsigned colours = alpha ? channels - 1 : channels;
  bool weighted = false;
  if (alpha)
    for (size_t i = 0; i < count && !weighted; ++i) weighted = data[i * channels + channels - 1] != 255;

  // Both comparisons in clampf are false for NaN, so it must be replaced before clamping; an
  // infinite radius also becomes 1, not 3.
  float sigma = std::isfinite(settings.radius) ? settings.radius : 1.0f;
  sigma = clampf(sigma, 0.3f, 3.0f);
  const std::vector<float> kernel = gaussian_kernel(sigma);

  std::vector<float> lum(count, 0.0f), wt;
  if (weighted) wt.assign(count, 0.0f);
  const Status<> measured = for_row_bands(height, threads, [&](size_t y0, size_t y1) {
    for (size_t i = y0 * width; i < y1 * width; ++i) {
      const uint8_t* p = data + i * channels;
      if (alpha && p[channels - 1] == 0) continue;
      const auto m = mapped(stages, p, grey);
      const float y = luma709(m[0], m[1], m[2]);
      if (weighted) {
        const float a = float(p[channels - 1]) / 255.0f;
        lum[i] = y * a;
        wt[i] = a;
      } else {
        lum[i] = y;
      }
    }
  });
  if (!measured) return measured.error();
  Result<std::vector<float>> blur = separable_convolve(lum, width, height, kernel, threads);
  if (!blur) return blur.error();
  std::vector<float>& blurred = *blur;
  if (weighted) {
    const Result<std::vector<float>> bw = separable_convolve(wt, width, height, kernel, threads);
    if (!bw) return bw.error();
    // Dividing by the blurred alpha undoes the share lost to transparent neighbours: luminance 200
    // with half the kernel over them blurs to 100, and 100 / 0.5 gives 200 again. Tiny weights
    // give 0 instead of a noisy quotient.
    for (size_t i = 0; i < count; ++i) blurred[i] = (*bw)[i] > 1e-4f ? blurred[i] / (*bw)[i] : 0.0f;
  }
  lum.clear();
  lum.shrink_to_fit();

  const float t = clampf(std::isfinite(settings.threshold) ? settings.threshold : 0.0f, 0.0f, 255.0f);
  const float a = std::min(settings.amount, 4.0f);
  return for_row_bands(height, threads, [&](size_t y0, size_t y1) {
    for (size_t i = y0 * width; i < y1 * width; ++i) {
      uint8_t* p = data + i * channels;
      if (alpha && p[channels - 1] == 0) continue;
      const auto m = mapped(stages, p, grey);
      const float d = luma709(m[0], m[1], m[2]) - blurred[i];
      // Subtracting the threshold avoids a jump where sharpening sets in: with t = 3, a difference
      // of 2 gives 0, 5 gives 2 and -5 gives -2.
      const float e = d > t ? d - t : (d < -t ? d + t : 0.0f);
      // Soft knee: large differences approach 80 levels instead of growing without bound.
      const float v = a * 80.0f * e / (80.0f + std::fabs(e));
      // One shared offset keeps the differences between channels until a byte saturates.
      for (unsigned c = 0; c < colours; ++c) p[c] = byte_from_float(m[c] + v);
    }
  });
}

}  // namespace

Status<> sharpen_buffer(uint8_t* data, uint32_t width, uint32_t height, unsigned channels,
                        std::span<const ToneStage> stages, const SharpenSettings& settings, unsigned threads) {
  return catch_as_error([&] { return sharpen(data, width, height, channels, stages, settings, threads); });
}

}  // namespace lumeto

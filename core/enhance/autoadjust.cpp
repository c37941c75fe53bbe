/*
 * Measures a picture into a weighted luminance histogram, then derives tone parameters from the
 * summary alone. The exposure lift is chosen first; the percentiles are carried through it, and
 * the black and white points, brightness and contrast follow from the results, so that order
 * matters. Corrections are worked out for full strength and scaled by x, and the result is clamped
 * last.
 */
#include "core/enhance/autoadjust.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lumeto {
namespace {
// NaN fails both comparisons and comes back unchanged, so callers must rule it out first.
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

ToneStats tone_stats(const uint8_t* data, size_t len, uint32_t width, uint32_t height, unsigned channels) {
  ToneStats st;
  const size_t need = size_t(width) * height * channels;
  if (width == 0 || height == 0 || channels == 0 || channels > 4 || len < need || data == nullptr) return st;
  const bool alpha = channels == 2 || channels == 4;
  const bool grey = channels <= 2;
  // About 262,144 samples whatever the picture size.
  const double gd = std::ceil(std::sqrt(double(width) * double(height) / 262144.0));
  // 1024 x 1024 gives sqrt(4) = 2, so every second row and column is read; small pictures keep
  // step 1.
  const size_t step = size_t(std::max(1.0, gd));
  std::array<double, 256> hist{};
  double n = 0, chroma_sum = 0, chroma_w = 0;
  for (size_t y = 0; y < height; y += step) {
    const uint8_t* row = data + y * size_t(width) * channels;
    for (size_t x = 0; x < width; x += step) {
      const uint8_t* p = row + x * channels;
      float u = 1.0f;
      if (alpha) {
        const uint8_t a = p[channels - 1];
        // Skipped entirely, so colour hidden under full transparency cannot sway the result.
        if (a == 0) continue;
        u = float(a) / 255.0f;
      }
      const uint8_t r = p[0], g = grey ? p[0] : p[1], b = grey ? p[0] : p[2];
      const float lum = luma709(float(r), float(g), float(b));
      const size_t bin = size_t(std::min(lum + 0.5f, 255.0f));
      hist[bin] += u;
      n += u;
      if (lum >= 20.0f && lum < 235.0f) {
        chroma_sum += double(u * float(std::max({r, g, b}) - std::min({r, g, b})) / 255.0f);
        chroma_w += u;
      }
    }
  }
  if (!(n > 0)) return st;
  double mean = 0;
  for (size_t i = 0; i < 256; ++i) mean += double(i) * hist[i];
  mean /= n;
  double var = 0;
  for (size_t i = 0; i < 256; ++i) var += (double(i) - mean) * (double(i) - mean) * hist[i];
  var /= n;
  // Returns the first bin where the running weight reaches p * n. With half black and half white,
  // the median is therefore 0, not 0.5.
  auto percentile = [&](double p) {
    double cum = 0;
    for (size_t k = 0; k < 256; ++k) {
      cum += hist[k];
      if (cum >= p * n) return float(k) / 255.0f;
    }
    return 1.0f;
  };
  auto share = [&](size_t lo, size_t hi) {
    double s = 0;
    for (size_t i = lo; i <= hi; ++i) s += hist[i];
    return float(s / n);
  };
  st.samples = float(n);
  st.p_low = percentile(0.005);
  st.p_high = percentile(0.995);
  st.median = percentile(0.5);
  st.spread = float(std::sqrt(var) / 255.0);
  st.near_white = share(240, 255);
  st.clipped = share(247, 255);
  st.dark = share(0, 30);
  st.chroma = chroma_w > 0 ? float(chroma_sum / chroma_w) : 0.0f;
  return st;
}

ToneParams auto_enhance_params(const ToneStats& s, float x) {
  if (!std::isfinite(x)) return {};
  x = clampf(x, 0.0f, 1.0f);
  if (x <= 0.0f || s.samples < 16.0f) return {};
  // bright holds back the lift, brightness and highlight compression; low_key holds back the lift,
  // brightness and shadow lift.
  const bool bright = s.near_white >= 0.3f;
  const bool low_key = s.dark >= 0.55f && s.p_high >= 0.55f;

  float e = 0.0f;
  // For p_high 0.5, linear 0.214, the ratio 2.82 asks for 1.5 stops and is capped at 1.2. The 0.02
  // floor avoids dividing by zero.
  if (!bright && !low_key && s.p_high < 0.8f)
    e = clampf(std::log2(0.603827417f / srgb_decode(std::max(s.p_high, 0.02f))), 0.0f, 1.2f);
  const float k = std::exp2(e);
  const float lo = srgb_encode(std::min(srgb_decode(s.p_low) * k, 1.0f));
  const float hi = srgb_encode(std::min(srgb_decode(s.p_high) * k, 1.0f));
  const float mid = srgb_encode(std::min(srgb_decode(s.median) * k, 1.0f));

  const float t = lo > 0.01f ? std::min(lo, 0.1f) : 0.0f;
  float r = bright ? 1.0f : std::min(std::max(hi, 0.8f), 1.0f);
  if (r >= 0.985f) r = 1.0f;
  const float range = std::max(r - t, 0.5f);

  float b = 0.0f;
  if (!bright) {
    // The median's place between the black and white points; the clamp keeps log(v) finite and
    // non-zero.
    const float v = clampf((mid - t) / range, 0.02f, 0.98f);
    if (!low_key && (v <= 0.75f || s.near_white < 0.15f)) {
      float w = 1.0f;
      if (v < 0.42f) {
        const float g = clampf(-0.776528776f / std::log(v), 0.66f, 1.0f);
        const float wt = std::min((0.42f - v) / 0.12f, 1.0f);
        // wt fades the exponent in from 1, so nothing jumps at 0.42. For v = 0.36, g is 0.76 and
        // wt 0.5, so w is 0.88 and b about 0.31 at full strength.
        w = 1.0f + wt * (g - 1.0f);
      } else if (v > 0.62f) {
        const float g = clampf(-0.544727206f / std::log(v), 1.0f, 1.45f);
        const float wt = std::min((v - 0.62f) / 0.12f, 1.0f);
        w = 1.0f + wt * (g - 1.0f);
      }
      // An exponent below 1 brightens but has a negative logarithm; the negative divisor makes b
      // positive.
      b = std::log2(w) / (-0.6f) * x;
    }
  }
  const float sp = s.spread / range;
  const float c = sp < 0.2f ? (0.2f - sp) * 0.3f / 0.2f : 0.0f;
  float h = 0.0f;
  // Starts above a 2% share and is full at 17%: 0.095 gives half, or -0.175.
  if (!bright && s.clipped > 0.02f) h = std::min(std::max((s.clipped - 0.02f) / 0.15f, 0.0f), 1.0f) * (-0.35f) * x;
  float sh = 0.0f;
  if (s.dark > 0.05f && !low_key) sh = std::min(std::max((s.dark - 0.05f) * 4.0f, 0.0f), 1.0f) * 0.35f * x;
  const float sat = (s.chroma > 0.015f && s.chroma < 0.16f) ? (0.16f - s.chroma) * 0.18f / 0.16f : 0.0f;

  // h, sh and b already carry x; the other terms are scaled here.
  ToneParams p;
  p.exposure = e * x;
  p.shadows = sh;
  p.highlights = h;
  p.brightness = b;
  p.contrast = c * x;
  p.saturation = sat * x;
  p.black = t * x;
  // Moves from 1 toward r: r = 0.9 at half strength gives 0.95.
  p.white = 1.0f - (1.0f - r) * x;
  return clamp_tone_params(p);
}

}  // namespace lumeto

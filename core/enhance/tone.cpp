/*
 * Turns tone parameters into stages and runs pixels through them. build_tone_stage samples
 * tone_curve_at once into a table; tone_map_pixel then decodes a byte triple to linear light,
 * applies gain, curve and saturation for each stage in list order, and encodes the result.
 * Parameters should go through clamp_tone_params first, since neither build_tone_stage nor
 * tone_curve_at checks their ranges and the latter divides by white minus black.
 */
#include "core/enhance/tone.h"

#include <algorithm>
#include <cmath>

namespace lumeto {
namespace {

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
float smoothstep(float a) {
  a = clampf(a, 0.0f, 1.0f);
  return 3.0f * (a * a) - 2.0f * (a * a * a);
}

// Pulls an out-of-gamut triple toward its luminance so that hue survives, then clamps.
void gamut_clip(float& r, float& g, float& b) {
  const float y = clampf(luma709(r, g, b), 0.0f, 1.0f);
  const float m = std::min({r, g, b});
  if (m < 0.0f) {
    // Scales the distances from y so that the lowest channel lands on 0: with y = 0.4 and m =
    // -0.1, k is 0.8 and (-0.1 - 0.4) * 0.8 + 0.4 = 0.
    const float k = std::max(m / std::max(y - m, 1e-9f) + 1.0f, 0.0f);
    r = (r - y) * k + y;
    g = (g - y) * k + y;
    b = (b - y) * k + y;
  }
  const float mx = std::max({r, g, b});
  if (mx > 1.0f) {
    // Here the highest channel lands on 1: y = 0.5 and mx = 1.5 give k = 0.5. When y was clamped
    // to 1, k is 0 and the triple becomes white.
    const float k = std::max(1.0f - (mx - 1.0f) / std::max(mx - y, 1e-9f), 0.0f);
    r = (r - y) * k + y;
    g = (g - y) * k + y;
    b = (b - y) * k + y;
  }
  r = clampf(r, 0.0f, 1.0f);
  g = clampf(g, 0.0f, 1.0f);
  b = clampf(b, 0.0f, 1.0f);
}

bool outside_unit(float r, float g, float b) {
  return r < 0.0f || r > 1.0f || g < 0.0f || g > 1.0f || b < 0.0f || b > 1.0f;
}

}  // namespace

float srgb_decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float srgb_encode(float l) { return l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 0.41666666f) - 0.055f; }

const ToneTables& tone_tables() {
  static const ToneTables tables = [] {
    ToneTables t;
    for (int v = 0; v < 256; ++v) t.srgb_to_linear_8[size_t(v)] = srgb_decode(float(v) / 255.0f);
    t.linear_to_srgb.resize(16384);
    for (size_t i = 0; i < t.linear_to_srgb.size(); ++i) t.linear_to_srgb[i] = srgb_encode(float(i) / 16383.0f);
    t.srgb_to_linear.resize(4096);
    for (size_t i = 0; i < t.srgb_to_linear.size(); ++i) t.srgb_to_linear[i] = srgb_decode(float(i) / 4095.0f);
    return t;
  }();
  return tables;
}

ToneParams clamp_tone_params(const ToneParams& p) {
  ToneParams o;
  o.exposure = clampf(finite_or(p.exposure, 0.0f), -3.0f, 3.0f);
  o.shadows = clampf(finite_or(p.shadows, 0.0f), -1.0f, 1.0f);
  o.highlights = clampf(finite_or(p.highlights, 0.0f), -1.0f, 1.0f);
  o.brightness = clampf(finite_or(p.brightness, 0.0f), -1.0f, 1.0f);
  o.contrast = clampf(finite_or(p.contrast, 0.0f), -1.0f, 1.0f);
  o.saturation = clampf(finite_or(p.saturation, 0.0f), -1.0f, 1.0f);
  o.black = clampf(finite_or(p.black, 0.0f), 0.0f, 0.5f);
  o.white = clampf(finite_or(p.white, 1.0f), 0.5f, 1.0f);
  // Keeps the divisor in tone_curve_at at about 0.1 or more: black 0.5 with white 0.5 moves white
  // to 0.6.
  o.white = std::min(std::max(o.white, o.black + 0.1f), 1.0f);
  return o;
}

float tone_curve_at(const ToneParams& p, float x) {
  if (p.black != 0.0f || p.white != 1.0f) x = clampf((x - p.black) / (p.white - p.black), 0.0f, 1.0f);
  if (const float s = p.shadows; s != 0.0f) {
    const float d = smoothstep(1.0f - x / 0.6f);
    // The weight d falls from 1 at x = 0 to 0 at x = 0.6, so brighter levels stay put. With s = 1,
    // x = 0.3 bends to 0.492 and half of that shift applies, giving 0.396.
    const float k = s > 0.0f ? 0.9f * s + 1.0f : 1.0f / (1.0f - 0.9f * s);
    const float e = std::pow(1.0f - x, k);
    x = x + (1.0f - e - x) * d;
  }
  if (const float h = p.highlights; h != 0.0f) {
    // Levels up to 0.4 get no weight. A negative h also pulls white down: h = -1 takes x = 1 to
    // 0.6.
    const float f = smoothstep((x - 0.4f) / 0.6f);
    const float g = h > 0.0f ? std::pow(x, 1.0f / (0.9f * h + 1.0f)) : (0.4f * h + 1.0f) * x;
    x = x + f * (g - x);
  }
  if (const float b = p.brightness; b != 0.0f) x = std::pow(x, std::exp2(-0.6f * b));
  if (const float c = p.contrast; c > 0.0f) {
    // Positive contrast blends toward an S-curve that fixes 0, 0.5 and 1; negative contrast
    // squeezes around 0.5, down to 0.3..0.7 at c = -1.
    x = x + c * ((3.0f - 2.0f * x) * (x * x) - x);
  } else if (c < 0.0f) {
    x = (0.6f * c + 1.0f) * (x - 0.5f) + 0.5f;
  }
  return clampf(x, 0.0f, 1.0f);
}

ToneStage build_tone_stage(const ToneParams& p) {
  ToneStage st;
  // Exposure alone also builds a curve, although tone_curve_at ignores it: the curve lookup in
  // tone_map_pixel brings luminance above 1 back to 1.
  const bool curve = p.exposure != 0.0f || p.shadows != 0.0f || p.highlights != 0.0f || p.brightness != 0.0f ||
                     p.contrast != 0.0f || p.black != 0.0f || p.white != 1.0f;
  if (curve) {
    st.curve.resize(kToneCurvePoints);
    for (size_t i = 0; i < kToneCurvePoints; ++i) st.curve[i] = srgb_decode(tone_curve_at(p, float(i) / 2048.0f));
  }
  st.gain = std::exp2(p.exposure);
  st.saturation = p.saturation;
  return st;
}

std::array<float, 3> tone_map_pixel(std::span<const ToneStage> stages, uint8_t rb, uint8_t gb, uint8_t bb) {
  if (stages.empty()) return {float(rb), float(gb), float(bb)};
  const ToneTables& t = tone_tables();
  float r = t.srgb_to_linear_8[rb], g = t.srgb_to_linear_8[gb], b = t.srgb_to_linear_8[bb];
  for (const ToneStage& st : stages) {
    r *= st.gain;
    g *= st.gain;
    b *= st.gain;
    if (!st.curve.empty()) {
      const float y = luma709(r, g, b);
      const float o = table_lookup(t.linear_to_srgb, clampf(y, 0.0f, 1.0f));
      const float q = o * 2048.0f;
      // For q = 2048 this picks segment 2047 with fraction 1, so e + 1 stays inside the 2049
      // entries.
      const size_t e = std::min(size_t(q), size_t(2047));
      const float y2 = st.curve[e] + (st.curve[e + 1] - st.curve[e]) * (q - float(e));
      if (y > 1e-9f) {
        // Capping the ratio keeps near-black colours from exploding into noise.
        const float u = std::min(y2 / y, 3.0f);
        // With u = y2 / y this is a plain scaling of the triple, which keeps its hue; with a
        // capped u the luminance is still y2 but the colour is weaker.
        r = y2 + (r - y) * u;
        g = y2 + (g - y) * u;
        b = y2 + (b - y) * u;
      } else {
        r = g = b = y2;
      }
    }
    // Has to run before the lookups below, which clamp channel by channel and would shift the hue.
    if (outside_unit(r, g, b)) gamut_clip(r, g, b);
    if (const float s = st.saturation; s != 0.0f) {
      float er = table_lookup(t.linear_to_srgb, clampf(r, 0.0f, 1.0f));
      float eg = table_lookup(t.linear_to_srgb, clampf(g, 0.0f, 1.0f));
      float eb = table_lookup(t.linear_to_srgb, clampf(b, 0.0f, 1.0f));
      const float mx = std::max({er, eg, eb}), mn = std::min({er, eg, eb});
      // Already vivid colours get less of a boost so they do not clip.
      const float a = mx > 1e-6f ? 0.6f * std::min((mx - mn) / mx, 1.0f) : 0.0f;
      // For s = 0.5 a fully vivid colour has a = 0.6 and k = 1.2, a near-grey one about 1.5. At s
      // = -1, k is 0 and only the luma c remains.
      const float k = 1.0f + (s > 0.0f ? (1.0f - a) * s : s);
      const float c = luma709(er, eg, eb);
      er = c + (er - c) * k;
      eg = c + (eg - c) * k;
      eb = c + (eb - c) * k;
      if (outside_unit(er, eg, eb)) gamut_clip(er, eg, eb);
      r = table_lookup(t.srgb_to_linear, clampf(er, 0.0f, 1.0f));
      g = table_lookup(t.srgb_to_linear, clampf(eg, 0.0f, 1.0f));
      b = table_lookup(t.srgb_to_linear, clampf(eb, 0.0f, 1.0f));
    }
  }
  return {255.0f * table_lookup(t.linear_to_srgb, clampf(r, 0.0f, 1.0f)),
          255.0f * table_lookup(t.linear_to_srgb, clampf(g, 0.0f, 1.0f)),
          255.0f * table_lookup(t.linear_to_srgb, clampf(b, 0.0f, 1.0f))};
}

}  // namespace lumeto

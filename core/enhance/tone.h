#pragma once
// Tone work in linear light: the shared sRGB transfer tables, the eight tone parameters, the
// per-stage tone curve and the per-pixel tone mapping used by enhancement and sharpening.
// The tables are built once per process on first use (thread-safe), never freed and only read
// afterwards, so every function here may be called from any thread at once. Nothing fails: values
// out of range are clamped, and results are float32 on the 0..255 scale (tone_map_pixel) or 0..1.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace lumeto {

// exposure in stops; shadows..saturation in -1..1; black 0..0.5; white 0.5..1. The default value is
// the identity.
struct ToneParams {
  float exposure = 0, shadows = 0, highlights = 0, brightness = 0, contrast = 0, saturation = 0;
  float black = 0, white = 1;
  bool operator==(const ToneParams&) const = default;
};

ToneParams clamp_tone_params(const ToneParams& p);
inline bool is_identity(const ToneParams& p) { return p == ToneParams{}; }

// Exact sRGB formulas in float32 (the tables are filled from these).
float srgb_decode(float c);
float srgb_encode(float l);

struct ToneTables {
  std::array<float, 256> srgb_to_linear_8;  // entry v = decode(v / 255)
  std::vector<float> linear_to_srgb;        // 16384 entries: encode(i / 16383)
  std::vector<float> srgb_to_linear;        // 4096 entries: decode(i / 4095)
};
const ToneTables& tone_tables();

// Linear interpolation in a table spanning 0..1; the input is clamped first.
inline float table_lookup(const std::vector<float>& t, float x) {
  x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);  // NaN stays NaN and is caught below
  if (!(x == x)) x = 0.0f;
  const float p = x * float(t.size() - 1);
  size_t k = size_t(p);
  if (k > t.size() - 2) k = t.size() - 2;
  return t[k] + (t[k + 1] - t[k]) * (p - float(k));
}

constexpr size_t kToneCurvePoints = 2049;

// One tone transformation: optional curve (linear-light output for the sRGB level i/2048), exposure
// gain and saturation amount.
struct ToneStage {
  std::vector<float> curve;  // empty, or kToneCurvePoints values
  float gain = 1;
  float saturation = 0;
};

float tone_curve_at(const ToneParams& p, float x);
ToneStage build_tone_stage(const ToneParams& p);

// The three 0..255 output values for one byte triple; an empty stage list returns the bytes.
std::array<float, 3> tone_map_pixel(std::span<const ToneStage> stages, uint8_t r, uint8_t g, uint8_t b);

inline float luma709(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

}  // namespace lumeto

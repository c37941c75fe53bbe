#pragma once
// Automatic adjustments: measures the luminance of an 8-bit picture on a sparse grid and turns the
// measurements into one set of tone parameters, scaled by a strength of 0..1. Pure functions (any
// thread); tone_stats allocates nothing beyond its 256-bin histogram. Channels: grey 1, grey+alpha 2,
// RGB 3, RGBA 4 (alpha last, used as the sample weight). Nothing fails: a buffer too short for its
// size measures as empty, and an empty measurement gives the identity.
#include <cstddef>
#include <cstdint>

#include "core/enhance/tone.h"

namespace lumeto {

struct ToneStats {
  float samples = 0;  // sum of sample weights
  float p_low = 0;    // 0.5th percentile, bin / 255
  float p_high = 0;   // 99.5th percentile
  float median = 0;
  float spread = 0;      // standard deviation of the bins / 255
  float near_white = 0;  // weight share of bins 240..255
  float clipped = 0;     // 247..255
  float dark = 0;        // 0..30
  float chroma = 0;      // mean (max - min) / 255 over mid-tone samples
};

ToneStats tone_stats(const uint8_t* data, size_t len, uint32_t width, uint32_t height, unsigned channels);

// Already passed through clamp_tone_params.
ToneParams auto_enhance_params(const ToneStats& s, float strength);

}  // namespace lumeto

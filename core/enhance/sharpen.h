#pragma once
// Unsharp masking on the tone-mapped luminance, with the tone stages applied in the same pass.
// In place on an 8-bit interleaved buffer (grey 1, grey+alpha 2, RGB 3, RGBA 4 channels, alpha
// last); alpha is never written and fully transparent pixels keep their bytes. Pictures with
// translucent pixels blur an alpha-weighted luminance, so transparent surroundings do not darken
// the edges. Allocates two float32 planes of width x height (four in the weighted case). Any thread;
// `threads` is the band count of core/parallel/row_bands.h (0: the executor's), with the same result
// for every count. Fails only when memory runs out (tooLarge, on any band), leaving the buffer
// partly sharpened.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base/error.h"
#include "core/enhance/tone.h"

namespace lumeto {

struct SharpenSettings {
  float amount = 0;     // 0..2
  float radius = 1;     // 0.3..3
  float threshold = 3;  // 0..30 (levels)
};

// The caller has checked that the length matches the size.
Status<> sharpen_buffer(uint8_t* data, uint32_t width, uint32_t height, unsigned channels,
                        std::span<const ToneStage> stages, const SharpenSettings& settings, unsigned threads = 1);

}  // namespace lumeto

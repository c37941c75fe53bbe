#pragma once
// Deblurring: Richardson-Lucy deconvolution of the luminance with a Gaussian point-spread function,
// the luminance change added equally to the colour channels. The blur size is given or measured from
// the picture's edges. Works in place on an 8-bit interleaved buffer (grey 1, grey+alpha 2, RGB 3,
// RGBA 4 channels, alpha last): alpha is never written and fully transparent pixels keep their
// bytes. Allocates about seven float32 planes of width x height for the call (the blur streams its
// rows, so it adds none). Any thread; `threads` is the band count of core/parallel/row_bands.h (0:
// the executor's), with the same result for every count. A buffer whose length does not match its
// size is left alone. The only failure is memory running out, on any band (tooLarge, the
// CoreError of core_error_from_exception), after which deblur_image's buffer may be partly changed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/error.h"

namespace lumeto {

enum class DeblurMode : uint8_t { none, automatic, manual };

struct DeblurSettings {
  DeblurMode mode = DeblurMode::none;
  float sigma = 0;     // used in mode manual
  float strength = 0;  // 0..1
};

Status<> deblur_image(uint8_t* data, size_t len, uint32_t width, uint32_t height, unsigned channels,
                      const DeblurSettings& settings, unsigned threads = 1);

// (0.2126 R + 0.7152 G + 0.0722 B) / 255 of every pixel, transparent ones included.
std::vector<float> luminance_plane(const uint8_t* data, uint32_t width, uint32_t height, unsigned channels);

struct BlurEstimate {
  float edge_width = 0;
  float sigma = 0;
};
BlurEstimate estimate_blur(const std::vector<float>& luma, uint32_t width, uint32_t height);

enum class ScanDirection : uint8_t { rows, columns };
void gradient_profile(const std::vector<float>& luma, uint32_t width, uint32_t height, ScanDirection dir,
                      std::vector<float>& samples);

Result<std::vector<float>> deconvolve_luma(const std::vector<float>& luma, uint32_t width, uint32_t height, float sigma,
                                           unsigned threads = 1);

// Local minima (want_max false) or maxima over the (2r+1) x (2r+1) square, clipped at the edges.
Result<std::vector<float>> window_min_max(const std::vector<float>& plane, uint32_t width, uint32_t height, uint32_t r,
                                          bool want_max, unsigned threads = 1);

}  // namespace lumeto

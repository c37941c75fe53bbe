#pragma once
// Stand-in for the Lanczos resampler until it lands; same shape as the real one so switching is a
// rename.
#include <cstdint>

#include "core/image.h"

namespace lumeto {

// Lanczos (three lobes), 8-bit RGBA only.
Image draft_resample_lanczos3(const Image& src, uint32_t width, uint32_t height);

}  // namespace lumeto

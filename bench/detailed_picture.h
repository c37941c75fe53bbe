#pragma once
// A photograph-like test picture for the benchmarks: smooth shading with blocks and fine texture,
// so that JPEG sizes and decoding times behave as for real photographs.
#include <cstdint>

#include "core/image/image.h"

namespace lumeto::bench {

inline Image detailed(uint32_t w, uint32_t h) {
  Image im(w, h, PixelLayout::Rgb8);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = im.row(y) + size_t(x) * 3;
      p[0] = uint8_t(x * 255 / w);
      p[1] = uint8_t(y * 255 / h);
      p[2] = uint8_t(((x / 37) ^ (y / 23)) * 16 + ((x * 7 + y * 13) % 17));
    }
  return im;
}

}  // namespace lumeto::bench

#pragma once
// The encoded pictures the page shows (previews, thumbnails, the mask editor's copy): the picture
// fitted within a largest side, then PNG when it has transparency, else JPEG on white.
// Allocates the reduced copy (when one is needed) and the encoded bytes, which belong to the
// caller. Pure functions: any thread. Errors: the resampler's and the encoders' CoreErrors.
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/image/image.h"

namespace lumeto {

struct EncodedPreview {
  std::vector<uint8_t> bytes;
  std::string mime;  // "image/jpeg" or "image/png"
};

// The size a picture of width × height takes within `max_side`: itself when its larger side fits,
// else scaled by min(max_side / width, max_side / height), each side rounded half away from zero
// and at least 1.
struct PreviewSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
PreviewSize preview_size(uint32_t width, uint32_t height, uint32_t max_side);

// The picture fitted within `max_side` (Catmull-Rom, or the one-pass area average when `fast`),
// as PNG (fast level) when it has transparency, else as JPEG at `quality` flattened onto white.
Result<EncodedPreview> encode_preview(const Image& picture, uint32_t max_side, uint8_t quality, bool fast);
// The same with the size given: for a picture decoded reduced, whose own size would round to a
// slightly different preview_size than the whole picture's.
Result<EncodedPreview> encode_preview_sized(const Image& picture, PreviewSize size, uint8_t quality, bool fast);

}  // namespace lumeto

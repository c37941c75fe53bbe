#pragma once
// The segmentation model file that the build embeds (core/model/model.cmake): MediaPipe Selfie
// Segmentation, 256×256 input, float16 weights (assets/model/). The bytes live in the program's
// read-only data for the whole run; any thread may read them. Nothing here checks them: the model
// slot compares their digest before the reader sees them.
#include <cstddef>
#include <cstdint>
#include <span>

namespace lumeto {

std::span<const uint8_t> embedded_model_file();

}  // namespace lumeto

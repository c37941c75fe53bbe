#pragma once
// The model's input and output scaling, with float weights of their own (the resampler's integer
// kernels do not apply): the picture resampled to 256×256 RGB by separable per-axis weight tables
// (cubic with a = −0.75 for pictures up to 256 pixels, area coverage above), and the 256×256 model
// output scaled bilinearly to the picture's size as mask bytes. Pure functions; any thread. The
// full-size passes (the input's horizontal pass, the mask) run in row bands on the compute executor
// (core/parallel/row_bands.h), so the cancel check may be asked from its threads at once: every 128
// rows of each resampling pass and every 64 mask rows.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/base/error.h"

namespace lumeto {

enum class ModelResample : uint8_t { cubic, area };

struct AxisTap {
  uint32_t index;
  float weight;
};
using AxisWeights = std::vector<std::vector<AxisTap>>;

AxisWeights resample_axis_weights(ModelResample mode, uint32_t source, uint32_t target);

struct PrepCancelled {};
// tw × th × 3 RGB bytes, PrepCancelled, or an error message.
std::variant<std::vector<uint8_t>, PrepCancelled, std::string> prepare_model_input(
    std::span<const uint8_t> rgba, uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th, ModelResample mode,
    const std::function<bool()>& cancelled);
// The same from pixels of `bpp` bytes: 4 (RGBA, alpha ignored) or 3 (RGB, as decoded), so a decoded
// RGB picture needs no RGBA copy; the result is the same for the same colours.
std::variant<std::vector<uint8_t>, PrepCancelled, std::string> prepare_model_input(
    std::span<const uint8_t> pixels, unsigned bpp, uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th,
    ModelResample mode, const std::function<bool()>& cancelled);

// The mask is written into `room` (its capacity used again, its contents overwritten), so a caller
// that keeps its masks from picture to picture maps no new one.
Result<std::vector<uint8_t>> upsample_mask(std::span<const float> values, uint32_t w, uint32_t h,
                                           const std::function<bool()>& cancelled, std::vector<uint8_t> room = {});

}  // namespace lumeto

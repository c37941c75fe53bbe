/*
 * Turns a picture into a person mask by checking it, resampling it to 256 × 256 RGB, running the
 * prepared graph and scaling its output back to picture size. Both remove_background overloads end
 * in one shared routine, which first answers zero size, excess size, wrong length, cancellation
 * and transparency, in that order, before it resamples anything. The graph it runs comes from a
 * ModelSlot, whose default loader compares the embedded bytes' digest before parsing them. The
 * mutex guards only the slot's pointer; each run works on its own buffers.
 */
#include "core/model/background.h"

#include <cmath>

#include "core/image/pixels.h"
#include "core/model/embedded_model_data.h"
#include "core/model/graph.h"
#include "core/model/prep.h"
#include "core/model/sha256.h"

namespace lumeto {

Result<TfliteModel> load_model_bytes(std::span<const uint8_t> bytes, std::string_view expected_sha256) {
  // The digests are compared as text, so the expected one has to be in the form sha256_hex writes,
  // lowercase hex.
  if (sha256_hex(bytes) != expected_sha256)
    return core_error(CoreErrorKind::internal, "embedded model SHA-256 mismatch; the model was NOT loaded");
  return parse_tflite(bytes);
}

Result<TfliteModel> load_embedded_model() { return load_model_bytes(embedded_model_file(), EMBEDDED_MODEL_SHA256); }

namespace {

// The checks and the run over pixels of `bpp` bytes: 4 (RGBA) or 3 (RGB, never transparent).
BackgroundResult remove_background_from(const PreparedGraph& model, std::span<const uint8_t> pixels, unsigned bpp,
                                        uint32_t width, uint32_t height, const CancelFlag& cancel,
                                        std::vector<uint8_t> mask_room) {
  const auto cancelled = [&] { return cancel && cancel->load() != 0; };
  const CoreError cancel_error = core_error(CoreErrorKind::cancelled, "Cancelled");
  if (width == 0 || height == 0) return core_error(CoreErrorKind::invalidOptions, "image has zero size");
  const uint64_t pixel_count = uint64_t{width} * height;
  if (pixel_count > (uint64_t{1} << 62) - 1) return core_error(CoreErrorKind::tooLarge, "image too large");
  // Dividing the length avoids multiplying the pixel count, and the remainder catches stray bytes:
  // 25 bytes at 4 per pixel give 6 pixels but are refused.
  if (pixels.size() / bpp != pixel_count || pixels.size() % bpp != 0)
    return core_error(CoreErrorKind::invalidOptions, "pixel buffer length does not match width x height x 4");
  if (cancelled()) return cancel_error;
  if (bpp == 4)
    for (size_t i = 3; i < pixels.size(); i += 4)
      if (pixels[i] < 255) return HasTransparency{};

  // The longer side decides: 61 × 256 is cubic, 300 × 170 is area.
  const ModelResample mode = std::max(width, height) <= 256 ? ModelResample::cubic : ModelResample::area;
  auto prepared = prepare_model_input(pixels, bpp, width, height, 256, 256, mode, cancelled);
  if (std::holds_alternative<PrepCancelled>(prepared)) return cancel_error;
  if (auto* message = std::get_if<std::string>(&prepared)) return core_error(CoreErrorKind::internal, *message);
  const auto& rgb = std::get<std::vector<uint8_t>>(prepared);
  std::vector<float> input(rgb.size());
  for (size_t i = 0; i < rgb.size(); ++i) input[i] = static_cast<float>(rgb[i]) / 255.0f;

  auto output = model.run(input, cancelled);
  if (!output) return std::move(output).error();
  // This has to come before the mask is scaled: clamping lets a NaN through, and a NaN has no
  // defined conversion to a byte.
  for (float v : *output)
    if (!std::isfinite(v)) return core_error(CoreErrorKind::internal, "model output contains NaN or infinity");
  auto mask = upsample_mask(*output, width, height, cancelled, std::move(mask_room));
  if (!mask) return std::move(mask).error();
  if (cancelled()) return cancel_error;
  return std::move(*mask);
}

}  // namespace

BackgroundResult remove_background(const PreparedGraph& model, std::span<const uint8_t> rgba, uint32_t width,
                                   uint32_t height, const CancelFlag& cancel) {
  return remove_background_from(model, rgba, 4, width, height, cancel, {});
}

BackgroundResult remove_background(const PreparedGraph& model, const Image& picture, const CancelFlag& cancel,
                                   std::vector<uint8_t> mask_room) {
  if (picture.layout == PixelLayout::Rgb8 || picture.layout == PixelLayout::Rgba8)
    return remove_background_from(model, picture.data, bytes_per_pixel(picture.layout), picture.width, picture.height,
                                  cancel, std::move(mask_room));
  // The converted copy must stay alive through the call, which only views its pixels.
  const Image rgba = to_rgba8(picture);
  return remove_background_from(model, rgba.data, 4, rgba.width, rgba.height, cancel, std::move(mask_room));
}

Result<std::shared_ptr<const PreparedGraph>> ModelSlot::get() {
  std::lock_guard lock(mutex_);
  if (model_) return model_;
  auto loaded = catch_as_error(loader_);
  if (!loaded) return loaded.error();
  // model_ is assigned after both allocations succeed, so an exception leaves the slot empty. A
  // graph that could not be prepared is still stored, and its run() reports the error.
  return catch_as_error([&]() -> Result<std::shared_ptr<const PreparedGraph>> {
    model_ = std::make_shared<const PreparedGraph>(std::make_shared<const TfliteModel>(std::move(*loaded)));
    return model_;
  });
}

bool ModelSlot::loaded() const {
  std::lock_guard lock(mutex_);
  return model_ != nullptr;
}

}  // namespace lumeto

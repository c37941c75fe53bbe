#pragma once
// Background removal: one decoded RGBA picture to a person mask (one byte per pixel, 255 person,
// 0 background) with the embedded segmentation model, and the model slot that loads that model at
// most once per process after checking its digest, and prepares it to run (core/model/graph.h).
// remove_background keeps no state of its own and may run on any thread with a shared prepared
// model (whose workspaces it borrows for the run); the CancelFlag is set by another thread and only
// read here (on entry, in the resampling passes, before every operator, every 64 mask rows and
// before returning).
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/image/image.h"
#include "core/model/graph.h"
#include "core/model/tflite.h"
#include "core/parallel/budget.h"

namespace lumeto {

// The SHA-256 of the model file the build embeds (assets/model/README.md).
inline constexpr std::string_view EMBEDDED_MODEL_SHA256 =
    "8d13b7fae74af625c641226813616a2117bd6bca19eb3b75574621fc08557f27";

// The model's bytes when their digest matches `expected_sha256`, parsed; "embedded model SHA-256
// mismatch; the model was NOT loaded" otherwise, nothing parsed.
Result<TfliteModel> load_model_bytes(std::span<const uint8_t> bytes, std::string_view expected_sha256);
Result<TfliteModel> load_embedded_model();

struct HasTransparency {};
using BackgroundResult = std::variant<std::vector<uint8_t>, HasTransparency, CoreError>;

BackgroundResult remove_background(const PreparedGraph& model, std::span<const uint8_t> rgba, uint32_t width,
                                   uint32_t height, const CancelFlag& cancel);
// The same for a picture as decoded: RGB and RGBA pixels are read where they are (no RGBA copy),
// other layouts are converted to RGBA first. The mask is the one the RGBA form of the picture gives,
// written into `mask_room` (see upsample_mask, core/model/prep.h).
BackgroundResult remove_background(const PreparedGraph& model, const Image& picture, const CancelFlag& cancel,
                                   std::vector<uint8_t> mask_room = {});

// Holds the model once loaded, prepared to run. get() loads and prepares it on first use with the
// slot's own lock held for the whole load, so concurrent callers wait for one load instead of
// running two; a failed load leaves the slot empty and the next call tries again. Any thread may
// call get().
class ModelSlot {
 public:
  using Loader = Result<TfliteModel> (*)();
  explicit ModelSlot(Loader loader = &load_embedded_model) : loader_(loader) {}

  Result<std::shared_ptr<const PreparedGraph>> get();
  bool loaded() const;

 private:
  Loader loader_;
  mutable std::mutex mutex_;
  std::shared_ptr<const PreparedGraph> model_;
};

}  // namespace lumeto

/*
 * Gates, applies and finishes a saved mask. apply_refine_mask loads the mask and compares its size
 * and fingerprint with the picture, handing the untouched picture back with a note when a check
 * fails. Otherwise apply_mask_to_image scales the alphas, softens the fringe and flattens. That
 * order matters: the fringe is found from the masked alphas, and flattening onto a colour drops
 * them.
 */
#include "core/mask/apply.h"

#include <algorithm>
#include <cmath>

#include "core/image/pixels.h"
#include "core/mask/store.h"

namespace lumeto {

RefineResult apply_refine_mask(const FileSystem& fs, const MaskStore* store, std::string_view picture_path,
                               Image picture, const RefineOptions& options) {
  if (!options.enabled) return {std::move(picture), std::nullopt};
  // Without the store folder the group's names would be read from the working folder.
  if (!store || store->dir.empty()) return {std::move(picture), RefineNote::missing};
  // Two layers are unwrapped in turn: a failed load gives invalid, and a load that succeeded but
  // found no mask gives missing.
  auto saved = load_saved_mask(fs, store->dir, picture_path);
  if (!saved) return {std::move(picture), RefineNote::invalid};
  if (!*saved) return {std::move(picture), RefineNote::missing};
  const RefineMeta& meta = (*saved)->meta;
  // The fingerprint is taken from the picture as passed in, before conversion to RGBA, and only
  // when the sizes already agree.
  if (meta.w != picture.width || meta.h != picture.height || meta.fp != image_fingerprint(picture)) {
    return {std::move(picture), RefineNote::stale};
  }
  return {apply_mask_to_image(std::move(picture), (*saved)->mask, options), std::nullopt};
}

Image apply_mask_to_image(Image picture, std::span<const uint8_t> mask, const RefineOptions& options) {
  Image rgba = to_rgba8(std::move(picture));
  std::vector<uint8_t> before;
  // Copied after the conversion, so its length matches rgba.data, which decontaminate_edges
  // requires.
  if (options.decontaminate) before = rgba.data;
  const size_t n = std::min(rgba.pixel_count(), mask.size());
  uint8_t* px = rgba.data.data();
  for (size_t i = 0; i < n; ++i) {
    uint8_t& a = px[i * 4 + 3];
    // Adding 127 rounds to nearest: alpha 100 with mask 128 gives 12927 / 255 = 50, and mask 255
    // leaves any alpha as it was.
    a = uint8_t((unsigned(a) * mask[i] + 127) / 255);
  }
  if (options.decontaminate) decontaminate_edges(rgba, before);
  if (options.transparent) return rgba;
  return flatten_onto(std::move(rgba), Rgb{options.bg[0], options.bg[1], options.bg[2]});
}

void decontaminate_edges(Image& masked, std::span<const uint8_t> before) {
  const uint32_t w = masked.width, h = masked.height;
  if (masked.layout != PixelLayout::Rgba8 || before.size() != masked.data.size()) return;
  uint8_t* out = masked.data.data();
  constexpr uint32_t REACH = 3;
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t y0 = y >= REACH ? y - REACH : 0, y1 = std::min(h - 1, y + REACH);
    for (uint32_t x = 0; x < w; ++x) {
      const size_t at = (size_t(y) * w + x) * 4;
      const uint8_t alpha = out[at + 3];
      // Partly transparent pixels are the only ones rewritten and opaque ones the only ones
      // sampled, so results don't depend on scan order.
      if (alpha == 0 || alpha == 255) continue;
      const uint32_t x0 = x >= REACH ? x - REACH : 0, x1 = std::min(w - 1, x + REACH);
      uint32_t count = 0;
      uint32_t sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
      for (uint32_t v = y0; v <= y1; ++v) {
        for (uint32_t u = x0; u <= x1; ++u) {
          const size_t k = (size_t(v) * w + u) * 4;
          if (out[k + 3] != 255) continue;
          ++count;
          for (int c = 0; c < 3; ++c) {
            sum[c] += before[k + size_t(c)];
            squares[c] += uint32_t(before[k + size_t(c)]) * before[k + size_t(c)];
          }
        }
      }
      if (count <= 3) continue;
      // Sums of at most 49 samples are exact in a float, as are their squares.
      const float nf = float(count);
      float mean[3], largest = 0;
      bool calm = true;
      for (int c = 0; c < 3; ++c) {
        mean[c] = float(sum[c]) / nf;
        const float variance = float(squares[c]) / nf - mean[c] * mean[c];
        // Rounding may leave a flat colour's variance just below zero, whose square root would be
        // NaN.
        if (std::sqrt(std::max(variance, 0.0f)) > 24.0f) calm = false;
        largest = std::max(largest, std::fabs(mean[c] - float(before[at + size_t(c)])));
      }
      if (!calm || largest < 8.0f) continue;
      // Alpha 128 gives k = 0.398, so 200 among 100 moves by -39.8 to 160.
      const float k = float(255 - alpha) / 255.0f * 0.8f;
      for (int c = 0; c < 3; ++c) {
        const float own = float(before[at + size_t(c)]);
        const float moved = std::round(own + std::clamp((mean[c] - own) * k, -48.0f, 48.0f));
        out[at + size_t(c)] = uint8_t(std::clamp(moved, 0.0f, 255.0f));
      }
    }
  }
}

std::vector<uint8_t> alpha_plane(std::span<const uint8_t> rgba) {
  std::vector<uint8_t> out(rgba.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) out[i] = rgba[i * 4 + 3];
  return out;
}

}  // namespace lumeto

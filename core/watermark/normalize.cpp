/*
 * Brings raw watermark settings into range and decides whether a mark would show.
 * normalize_watermark_options copies the record and rewrites its fields through small helpers, and
 * watermark_is_active judges such a normalised copy, so callers can pass raw settings to either.
 */
#include "core/watermark/normalize.h"

#include <algorithm>
#include <cmath>

#include "core/base/utf8.h"

namespace lumeto {

namespace {

float in_range(float v, float lo, float hi, float fallback) {
  // Tested first because std::clamp passes a NaN through, and so that an infinity takes the
  // default and not the limit.
  if (!std::isfinite(v)) return fallback;
  return std::clamp(v, lo, hi);
}

std::string normalize_font_id(const std::string& id) {
  if (id == "noto-sans-thai" || id == "noto-sans" || id == "sarabun") return id;
  return "sarabun";
}

}  // namespace

std::string normalize_watermark_text(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), WATERMARK_TEXT_MAX_CHARS * 4));
  size_t chars = 0;
  size_t lines = 1;
  // One walk does all five steps: line ends become LF, control characters go, and the text stops at
  // the 500th code point or before the 11th line, whichever comes first.
  for (size_t i = 0; i < text.size() && chars < WATERMARK_TEXT_MAX_CHARS;) {
    Utf8Unit cp = utf8_decode(text, i);
    i += cp.len;
    char32_t c = cp.value;
    if (c == '\r') {
      if (i < text.size() && text[i] == '\n') ++i;
      c = '\n';
    }
    if (c == '\n') {
      // Stops before writing the LF, so twelve lines become ten with no trailing break. An LF that
      // is kept counts towards the 500.
      if (lines == WATERMARK_TEXT_MAX_LINES) break;
      ++lines;
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      // Dropped characters do not count towards the limit.
      continue;
    }
    utf8_append(out, c);
    ++chars;
  }
  return out;
}

WatermarkOptions normalize_watermark_options(const WatermarkOptions& o) {
  WatermarkOptions n = o;
  n.text.content = normalize_watermark_text(o.text.content);
  n.text.font = normalize_font_id(o.text.font);
  n.text.sizePct = in_range(o.text.sizePct, 1, 40, 5);
  n.text.opacity = in_range(o.text.opacity, 0, 1, 0.8f);
  n.text.rotation = in_range(o.text.rotation, -180, 180, 0);
  n.text.lineSpacing = in_range(o.text.lineSpacing, 0.8f, 3, 1.2f);
  n.image.widthPct = in_range(o.image.widthPct, 1, 100, 20);
  n.image.opacity = in_range(o.image.opacity, 0, 1, 0.8f);
  n.image.rotation = in_range(o.image.rotation, -180, 180, 0);
  n.tile.spacingPct = in_range(o.tile.spacingPct, 0, 150, 45);
  n.tile.opacity = in_range(o.tile.opacity, 0, 1, 0.22f);
  n.tile.rotation = in_range(o.tile.rotation, -180, 180, -30);
  n.place.marginPct = in_range(o.place.marginPct, 0, 20, 3);
  if (o.place.custom) {
    const auto [cx, cy] = *o.place.custom;
    // One coordinate that is not finite discards the pair.
    if (std::isfinite(cx) && std::isfinite(cy)) {
      n.place.custom = std::array<float, 2>{std::clamp(cx, 0.0f, 1.0f), std::clamp(cy, 0.0f, 1.0f)};
    } else {
      n.place.custom.reset();
    }
  }
  return n;
}

bool watermark_is_active(const WatermarkOptions& options) {
  if (!options.enabled) return false;
  const WatermarkOptions n = normalize_watermark_options(options);
  const bool image = n.kind == WmKind::image;
  if (utf8_trim_white_space(image ? n.image.path : n.text.content).empty()) return false;
  // After normalising, a NaN opacity has become its default and counts as visible; an opacity
  // below 0 has become 0 and does not.
  const float opacity = n.mode == WmMode::tiled ? n.tile.opacity : image ? n.image.opacity : n.text.opacity;
  return opacity > 0;
}

}  // namespace lumeto

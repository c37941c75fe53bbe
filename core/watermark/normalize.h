#pragma once
// The watermark settings brought into range before anything is measured or drawn. Every watermark
// function after the entry points reads only the normalised record.
//
// Contract:
// - normalize_watermark_options never fails and leaves its input as it was: a finite number out of
//   range is clamped; NaN and infinities take the field's default; an unknown font id becomes
//   "sarabun"; the text loses carriage returns (a CR LF pair or a lone CR becomes LF) and control
//   characters other than LF, and keeps at most 500 code points and 10 lines.
// - Pure functions; any thread may call them.
#include <string>
#include <string_view>

#include "core/records/watermark_options.h"

namespace lumeto {

inline constexpr size_t WATERMARK_TEXT_MAX_CHARS = 500;
inline constexpr size_t WATERMARK_TEXT_MAX_LINES = 10;

WatermarkOptions normalize_watermark_options(const WatermarkOptions& options);
std::string normalize_watermark_text(std::string_view text);

// True when a mark would be drawn: enabled, the active content (logo path or text) not blank, and
// the opacity that applies (the tile's when tiled) above 0 after normalising.
bool watermark_is_active(const WatermarkOptions& options);

}  // namespace lumeto

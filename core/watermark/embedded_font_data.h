#pragma once
// The six font files that the build embeds (core/watermark/fonts.cmake), in the font table's order:
// Sarabun Regular and Bold, Noto Sans Thai Regular and Bold, Noto Sans Regular and Bold. The bytes
// live in the program's read-only data for the whole run; any thread may read them.
#include <cstddef>
#include <span>

namespace lumeto {

inline constexpr size_t EMBEDDED_FONT_COUNT = 6;

// The complete bytes of file `index`; empty for an index of 6 or more.
std::span<const unsigned char> embedded_font_file(size_t index);

}  // namespace lumeto

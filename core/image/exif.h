#pragma once
// EXIF orientation: reading the tag from a TIFF-structured EXIF block and turning pixels upright.
//
// exif_orientation never fails: anything it cannot read (no block, a bad header, offsets outside
// the block, a missing tag or a value outside 1..8) is orientation 1, "no change". It reads only
// IFD0 and never follows offsets outside the given bytes. apply_orientation keeps the layout and
// allocates one new buffer for the quarter turns (flips and the half turn work in place).
#include <cstddef>
#include <cstdint>

#include "core/image/image.h"

namespace lumeto {

// `data` is the EXIF payload: a TIFF header ("II*\0" or "MM\0*") and its IFDs, optionally preceded
// by the "Exif\0\0" marker prefix.
uint8_t exif_orientation(const uint8_t* data, size_t len);

inline bool orientation_swaps_axes(uint8_t orientation) { return orientation >= 5 && orientation <= 8; }
// Whether the upright picture's columns (x) or rows (y) run backwards along the stored axis they
// come from (the stored columns, or the stored rows for a quarter turn).
inline bool orientation_mirrors_x(uint8_t o) { return o == 2 || o == 3 || o == 6 || o == 7; }
inline bool orientation_mirrors_y(uint8_t o) { return o == 3 || o == 4 || o == 7 || o == 8; }

// The rectangle of a stored W x H picture whose pixels make the rectangle (x, y, w, h) of its
// upright form; both lie inside their pictures. Cutting it out and turning it upright gives the
// upright picture's rectangle exactly.
struct StoredRect {
  uint32_t x = 0, y = 0, w = 0, h = 0;
};
StoredRect stored_rect(uint32_t stored_width, uint32_t stored_height, uint8_t orientation, uint32_t x, uint32_t y,
                       uint32_t w, uint32_t h);

// 2 mirrors left-right, 3 turns half-way, 4 mirrors top-bottom, 5 transposes, 6 turns a quarter
// clockwise, 7 transverses, 8 turns a quarter anticlockwise; other values change nothing.
Image apply_orientation(Image img, uint8_t orientation);

// For a quarter-turn orientation (5 to 8): writes stored rows [first, first + count) of a W x H
// picture (packed rows at `rows`) to their places in `out`, which has the upright size H x W and
// the same layout. Lets a decoder turn a picture band by band, without a second full buffer.
// Other orientations do nothing.
void place_turned_rows(Image& out, const uint8_t* rows, uint32_t first, uint32_t count, uint8_t orientation);

}  // namespace lumeto

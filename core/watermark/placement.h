#pragma once
// Where marks go on a picture: one mark at an anchor inside a margin or centred on a custom point,
// or marks repeated in a grid or staggered grid over the whole picture.
//
// Contract: pure integer computations on the picture and mark sizes; any thread may call them.
// Positions are the mark's top-left pixel, signed, and may lie outside the picture. Every tile
// position overlaps the picture, and there are at most MAX_TILE_SLOTS of them (the steps widen until
// the grid fits).
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/records/watermark_options.h"

namespace lumeto {

inline constexpr uint64_t MAX_TILE_SLOTS = 40000;

struct MarkPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const MarkPosition&) const = default;
};

MarkPosition anchor_position(uint32_t width, uint32_t height, uint32_t mark_width, uint32_t mark_height, Anchor anchor,
                             uint32_t margin, const std::optional<std::array<float, 2>>& custom);

// Row by row from the top, left to right within a row.
std::vector<MarkPosition> tile_positions(uint32_t width, uint32_t height, uint32_t mark_width, uint32_t mark_height,
                                         bool staggered, float spacing_pct);

}  // namespace lumeto

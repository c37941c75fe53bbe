/*
 * Computes top-left pixels for marks on a picture. A single mark gets a target on each axis, from
 * its anchor cell or custom centre, and clamp_axis then pulls that target into range. Repeated
 * marks form a grid laid out from one centred tile, whose steps are widened first if there would
 * be too many slots. The work is done in 64-bit integers or doubles, and results are narrowed to
 * 32 bits at the end.
 */
#include "core/watermark/placement.h"

#include <algorithm>
#include <cmath>

#include "core/base/saturate.h"

namespace lumeto {

namespace {

// One axis of a single mark: the target clamped into the margins, or centred when the mark is at
// least as large as the picture.
int64_t clamp_axis(int64_t target, int64_t side, int64_t mark, int64_t m) {
  // For a picture of 100, a mark of 120 gives -10 and a mark of 101 gives 0, not -1.
  if (mark >= side) return (side - mark) / 2;  // truncates toward zero, as C++ division does
  // std::clamp needs its lower limit not above its upper one, which this test ensures. When both
  // margins do not fit, they are given up and the mark is only kept inside the picture.
  if (mark + 2 * m <= side) return std::clamp(target, m, side - m - mark);
  return std::clamp(target, int64_t(0), side - mark);
}

// Rounds down for negative quotients too, where an integer cast alone would round toward zero and
// lose a row or column.
int64_t floor_div(double a, double b) { return int64_t(std::floor(a / b)); }

}  // namespace

MarkPosition anchor_position(uint32_t width, uint32_t height, uint32_t mark_width, uint32_t mark_height, Anchor anchor,
                             uint32_t margin, const std::optional<std::array<float, 2>>& custom) {
  const int64_t W = width, H = height, mw = mark_width, mh = mark_height;
  // Keeps twice the margin below the shorter side: a margin of 80 on 100 x 100 becomes 49. An
  // empty picture gives 0.
  const int64_t m = std::min<int64_t>(margin, (std::max<int64_t>(std::min(W, H), 1) - 1) / 2);
  int64_t tx = 0, ty = 0;
  if (custom) {
    const double cx = std::clamp((*custom)[0], 0.0f, 1.0f), cy = std::clamp((*custom)[1], 0.0f, 1.0f);
    tx = saturate_round<int64_t>(double(W) * cx - double(mw) * 0.5);
    ty = saturate_round<int64_t>(double(H) * cy - double(mh) * 0.5);
  } else {
    // The anchor number counts the cells of a 3 x 3 grid row by row; anything above 8 is read as
    // 8, the bottom right.
    const unsigned n = std::min<unsigned>(unsigned(anchor), 8);
    const unsigned row = n / 3, col = n % 3;
    tx = col == 0 ? m : col == 1 ? (W - mw) / 2 : W - m - mw;
    ty = row == 0 ? m : row == 1 ? (H - mh) / 2 : H - m - mh;
  }
  const auto to32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {to32(clamp_axis(tx, W, mw, m)), to32(clamp_axis(ty, H, mh, m))};
}

std::vector<MarkPosition> tile_positions(uint32_t width, uint32_t height, uint32_t mark_width, uint32_t mark_height,
                                         bool staggered, float spacing_pct) {
  const double W = std::max(width, 1u), H = std::max(height, 1u);
  const double mw = std::max(mark_width, 1u), mh = std::max(mark_height, 1u);
  const double g = std::isfinite(spacing_pct) ? double(std::clamp(spacing_pct, 0.0f, 150.0f)) / 100 : 0.45;
  double sx = mw + std::round(mw * g), sy = mh + std::round(mh * g);
  // The steps are whole numbers from here on, so the grid sits on whole pixels.
  while (std::floor((W + mw) / sx + 3) * std::floor((H + mh) / sy + 3) >= double(MAX_TILE_SLOTS + 1)) {
    // Adding 1 makes steps below 4 grow as well, so the loop ends. A 1 x 1 mark without spacing on
    // 10000 x 10000 goes 1, 2, 3, 4, 6 and so on up to 47, then stops at 59.
    sx = sx + std::floor(sx / 4) + 1;
    sy = sy + std::floor(sy / 4) + 1;
  }
  const double ox = std::floor((W - mw) / 2), oy = std::floor((H - mh) / 2);
  // The ranges reach past the picture on both sides, and the overlap tests in the loops drop what
  // is not visible.
  const int64_t i0 = floor_div(-mh - oy, sy) - 1, i1 = floor_div(H - oy, sy) + 1;
  const int64_t j0 = floor_div(-mw - ox, sx) - 1, j1 = floor_div(W - ox, sx) + 1;
  std::vector<MarkPosition> out;
  for (int64_t i = i0; i <= i1; ++i) {
    const double y = oy + double(i) * sy;
    if (!(y < H && y + mh > 0)) continue;
    // Comparing with 0 also catches negative odd rows, whose remainder is -1.
    const double shift = staggered && (i % 2 != 0) ? std::floor(sx / 2) : 0;
    for (int64_t j = j0; j <= j1; ++j) {
      const double x = ox + double(j) * sx + shift;
      if (x < W && x + mw > 0) out.push_back({int32_t(x), int32_t(y)});
    }
  }
  return out;
}

}  // namespace lumeto

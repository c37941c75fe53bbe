/*
 * Repaints a mask from a starting mask and a list of strokes and resets. rebuild_mask() converts
 * the saved list, replay_strokes() runs it through a MaskEngine, and apply_stroke() splits each
 * stroke into segments for paint_segment(). Between strokes stroke_base equals work and coverage
 * is all zero; mask_engine_new() sets this up, apply_stroke() restores it after painting, and
 * painting relies on it. While a stroke is painted, each changed pixel is worked out from
 * stroke_base and its highest coverage so far.
 */
#include "core/mask/brush.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace lumeto {
namespace {

// Half away from zero, into 0..255.
uint8_t to_byte(double v) {
  const double r = std::round(v);
  return uint8_t(r <= 0 ? 0 : r >= 255 ? 255 : r);
}

struct Box {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// [floor(lo), ceil(hi)) cut to [0, limit), computed in doubles so that far-off or huge values never
// overflow an integer.
void span_of(double lo, double hi, uint32_t limit, uint32_t& from, uint32_t& to) {
  const double a = std::max(0.0, std::floor(lo));
  const double b = std::min(double(limit), std::ceil(hi));
  // A span wholly outside ends here: lo = 40 with limit 32 gives a = 40, b = 32 and so 0, 0. One
  // that overlaps is cut: -3.2 to 7.4 with limit 5 gives 0, 5.
  if (!(a < b)) {
    from = to = 0;
    return;
  }
  from = uint32_t(a);
  to = uint32_t(b);
}

// Coverage is full up to radius - edge from the stroke's line and falls smoothly to 0 at radius.
struct Brush {
  double radius;  // R
  double edge;    // F
  BrushMode mode;
};

// Paints one segment from A to B; gives the pixel box it visited.
Box paint_segment(MaskEngine& e, const Brush& brush, double ax, double ay, double bx, double by) {
  // The box has to hold every pixel the segment can change, because apply_stroke() commits only
  // the boxes it gets back. The extra pixel costs little, as the distance test below drops what
  // lies outside the radius.
  const double reach = brush.radius + 1;
  Box box;
  span_of(std::min(ax, bx) - reach, std::max(ax, bx) + reach, e.width, box.x0, box.x1);
  span_of(std::min(ay, by) - reach, std::max(ay, by) + reach, e.height, box.y0, box.y1);
  if (box.empty()) return box;
  const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
  const double r2 = brush.radius * brush.radius;
  for (uint32_t y = box.y0; y < box.y1; ++y) {
    const double py = y + 0.5;
    const size_t row = size_t(y) * e.width;
    for (uint32_t x = box.x0; x < box.x1; ++x) {
      const double px = x + 0.5;
      // Position along A to B of the point nearest the pixel's centre, cut to the segment below. A
      // dot has len2 = 0 and keeps t = 0, so the distance is taken from A.
      double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
      t = t > 1 ? 1 : t > 0 ? t : 0;  // also turns a NaN of extreme coordinates into 0
      const double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
      const double d2 = ex * ex + ey * ey;
      // Negated so that a NaN distance, possible when dx or dy overflows to infinity, skips the
      // pixel too.
      if (!(d2 < r2)) continue;
      const double v = std::min((brush.radius - std::sqrt(d2)) / brush.edge, 1.0);
      // Example: radius 20.5, edge 6.5 and distance 18 give v = 2.5 / 6.5 = 0.385, the curve gives
      // 0.33, and c = 84.
      const uint8_t c = to_byte(v * v * (3 - 2 * v) * 255);
      const size_t i = row + x;
      // Only a rise in coverage repaints, which is why crossing or retracing within one stroke
      // adds nothing. A c of 0 never passes.
      if (c <= e.coverage[i]) continue;
      e.coverage[i] = c;
      const double target = brush.mode == BrushMode::erase ? 0 : brush.mode == BrushMode::restore ? 255 : e.start[i];
      // Mixes from stroke_base, not work, so that a rise replaces the earlier result instead of
      // adding to it. Erasing a 255 at coverage 40 gives 215; when a later segment raises it to 84
      // the pixel becomes 171, as if 84 had come first.
      e.work[i] = to_byte((target * c + (255.0 - c) * e.stroke_base[i]) / 255);
    }
  }
  return box;
}

CoreError invalid(std::string message) { return core_error(CoreErrorKind::invalidOptions, std::move(message)); }

}  // namespace

Result<BrushMode> parse_brush_mode(std::string_view text) {
  if (text == "erase") return BrushMode::erase;
  if (text == "restore") return BrushMode::restore;
  if (text == "revert") return BrushMode::revert;
  return invalid("unknown brush mode");
}

std::optional<MaskEngine> mask_engine_new(uint32_t width, uint32_t height, std::span<const uint8_t> start) {
  if (width == 0 || height == 0) return std::nullopt;
  const uint64_t n = uint64_t(width) * height;
  // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 and match an empty start.
  if (n > SIZE_MAX || start.size() != n) return std::nullopt;
  MaskEngine e;
  e.width = width;
  e.height = height;
  e.start = start;
  e.work.assign(start.begin(), start.end());
  e.stroke_base = e.work;
  e.coverage.assign(size_t(n), 0);
  return e;
}

Status<std::string> apply_stroke(MaskEngine& e, const Stroke& stroke) {
  if (!std::isfinite(stroke.size) || stroke.size < 1) return fail(std::string("size must be >= 1"));
  const double half = stroke.size * 0.5;
  const double radius = half + 0.5;
  const double s = std::isfinite(stroke.softness) ? std::clamp(stroke.softness, 0.0, 1.0) : 0.0;
  // For size 10 the radius is 5.5, and softness 0, 0.5 and 1 give edges of 1 (raised from 0.5), 3
  // and 5.5. The floor of 1 keeps a hard brush's rim smooth and the division by edge away from
  // zero.
  const Brush brush{radius, std::max(radius - (1 - s) * half, 1.0), stroke.mode};

  Box touched;
  bool any = false;
  bool have_prev = false;
  double px = 0, py = 0;
  // Written as k + 1 < size because size - 1 would wrap for an empty list.
  for (size_t k = 0; k + 1 < stroke.pts.size(); k += 2) {
    const double x = stroke.pts[k], y = stroke.pts[k + 1];
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    // The first usable point is a dot; every later one joins the one before it.
    const Box box = have_prev ? paint_segment(e, brush, px, py, x, y) : paint_segment(e, brush, x, y, x, y);
    have_prev = true;
    px = x;
    py = y;
    // Tested after px and py have moved on, so a stroke that leaves the mask and comes back is
    // joined from where it really was.
    if (box.empty()) continue;
    if (!any) {
      touched = box;
      any = true;
    } else {
      touched = {std::min(touched.x0, box.x0), std::min(touched.y0, box.y0), std::max(touched.x1, box.x1),
                 std::max(touched.y1, box.y1)};
    }
  }
  if (!any) return Ok{};
  // Commits the stroke within the union of its boxes, so the cost follows the painted area, not
  // the mask. Pixels in the union that no segment changed already have equal values and zero
  // coverage.
  for (uint32_t y = touched.y0; y < touched.y1; ++y) {
    const size_t from = size_t(y) * e.width + touched.x0, to = size_t(y) * e.width + touched.x1;
    std::copy(e.work.begin() + ptrdiff_t(from), e.work.begin() + ptrdiff_t(to),
              e.stroke_base.begin() + ptrdiff_t(from));
    std::fill(e.coverage.begin() + ptrdiff_t(from), e.coverage.begin() + ptrdiff_t(to), uint8_t(0));
  }
  return Ok{};
}

// coverage needs no clearing, since every stroke leaves it at zero.
void apply_reset(MaskEngine& e) {
  std::copy(e.start.begin(), e.start.end(), e.work.begin());
  std::copy(e.start.begin(), e.start.end(), e.stroke_base.begin());
}

Result<std::vector<BrushOp>> ops_to_strokes(const std::vector<OpDto>& ops) {
  std::vector<BrushOp> out;
  out.reserve(ops.size());
  // Only the mode is checked here. A bad size goes through and fails in apply_stroke(), so one
  // past the cursor does no harm.
  for (const OpDto& op : ops) {
    if (const auto* s = std::get_if<StrokeOp>(&op)) {
      auto mode = parse_brush_mode(s->mode);
      if (!mode) return std::move(mode.error());
      out.emplace_back(Stroke{*mode, s->size, s->softness, s->pts});
    } else {
      out.emplace_back(ResetToStart{});
    }
  }
  return out;
}

Result<std::vector<uint8_t>, std::optional<std::string>> replay_strokes(uint32_t width, uint32_t height,
                                                                        std::span<const uint8_t> start,
                                                                        const std::vector<BrushOp>& ops, uint64_t n,
                                                                        double scale) {
  auto engine = mask_engine_new(width, height, start);
  if (!engine) return std::optional<std::string>();
  const bool as_is = std::fabs(scale - 1) < DBL_EPSILON;
  // Cut to the list before the cast, so a cursor of 99 over one operation runs just that one.
  const size_t count = size_t(std::min<uint64_t>(n, ops.size()));
  for (size_t i = 0; i < count; ++i) {
    const auto* stroke = std::get_if<Stroke>(&ops[i]);
    if (!stroke) {
      apply_reset(*engine);
      continue;
    }
    Status<std::string> painted = Ok{};
    if (as_is) {
      painted = apply_stroke(*engine, *stroke);
    } else {
      Stroke scaled = *stroke;
      for (double& v : scaled.pts) v *= scale;
      const double size = stroke->size * scale;
      // Size 10 at scale 0.5 becomes 5, and size 1 stays 1 instead of being refused at 0.5. NaN
      // needs its own test because std::max would return it; an infinite size is still refused.
      scaled.size = std::isnan(size) ? 1 : std::max(size, 1.0);
      painted = apply_stroke(*engine, scaled);
    }
    if (!painted) return std::optional<std::string>(std::move(painted.error()));
  }
  return std::move(engine->work);
}

Result<std::vector<uint8_t>> rebuild_mask(uint32_t width, uint32_t height, std::span<const uint8_t> start,
                                          const std::vector<OpDto>& ops, uint64_t cursor) {
  auto converted = ops_to_strokes(ops);
  if (!converted) return std::move(converted.error());
  auto mask = replay_strokes(width, height, start, *converted, cursor, 1.0);
  if (mask) return std::move(*mask);
  // Tests whether the error carries text: none means the engine could not be made, otherwise it is
  // the refused stroke's message.
  if (!mask.error()) return invalid("mask size does not match image");
  return invalid("invalid stroke: " + *mask.error());
}

}  // namespace lumeto

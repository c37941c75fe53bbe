#pragma once
// The brush engine: replays a picture's mask edits (round brush strokes and resets) over its
// starting mask at full resolution. The page's editor paints its proxy with the same formula, so
// on the same size, starting mask and operations both give the same bytes.
//
// Masks are width × height bytes, row by row, 0 removed and 255 kept. Points are in mask pixels
// with the origin at the top-left corner of the top-left pixel (pixel (i, j) has its centre at
// (i + 0.5, j + 0.5)). Within one stroke a pixel moves towards the brush's target by the highest
// coverage any part of the stroke gave it, never by how often the stroke passed over it.
//
// A MaskEngine owns its three working masks (allocated once, width × height bytes each) and keeps a
// view of the caller's starting mask, which must outlive it. One engine is used by one thread;
// engines share nothing, so any number may run at once. Each segment of a stroke visits only the
// pixels within the brush's radius plus one around it.
// Errors: "unknown brush mode", "mask size does not match image", "invalid stroke: size must be
// >= 1", all of kind invalidOptions.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/records/mask_ops.h"

namespace lumeto {

enum class BrushMode : uint8_t { erase, restore, revert };  // towards 0, 255, the starting mask

// Exactly "erase", "restore" or "revert" (letter case counts).
Result<BrushMode> parse_brush_mode(std::string_view text);

struct Stroke {
  BrushMode mode = BrushMode::erase;
  double size = 1;          // diameter in mask pixels; finite and at least 1
  double softness = 0;      // soft edge as a fraction of the radius, clamped to 0..1; not finite counts as 0
  std::vector<double> pts;  // x, y pairs; a trailing unpaired number is ignored, non-finite points skipped
};
struct ResetToStart {};
using BrushOp = std::variant<Stroke, ResetToStart>;

struct MaskEngine {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> start;    // the caller's starting mask
  std::vector<uint8_t> work;         // the current mask; the result
  std::vector<uint8_t> stroke_base;  // the mask before the stroke being painted
  std::vector<uint8_t> coverage;     // per pixel, the highest coverage of the current stroke
};

// None when a side is 0, the product overflows, or `start` is not exactly width × height bytes.
std::optional<MaskEngine> mask_engine_new(uint32_t width, uint32_t height, std::span<const uint8_t> start);
// "size must be >= 1" (the mask untouched) for a size below 1 or not finite.
Status<std::string> apply_stroke(MaskEngine& engine, const Stroke& stroke);
void apply_reset(MaskEngine& engine);

// Every operation, also those past any cursor; the first unknown mode fails the whole list.
Result<std::vector<BrushOp>> ops_to_strokes(const std::vector<OpDto>& ops);

// The first `n` operations over the starting mask, each stroke scaled by `scale` first (points
// times scale, size times scale but at least 1) unless scale is 1. Fails with no text when the
// engine cannot be made, or with the failing stroke's text.
Result<std::vector<uint8_t>, std::optional<std::string>> replay_strokes(uint32_t width, uint32_t height,
                                                                        std::span<const uint8_t> start,
                                                                        const std::vector<BrushOp>& ops, uint64_t n,
                                                                        double scale);

// The edited mask of a saved edit list at full resolution: the first `cursor` operations.
Result<std::vector<uint8_t>> rebuild_mask(uint32_t width, uint32_t height, std::span<const uint8_t> start,
                                          const std::vector<OpDto>& ops, uint64_t cursor);

}  // namespace lumeto

#pragma once
// Text watermarks drawn upright and opaque into a small premultiplied raster: lines split at "\n",
// a face chosen per character (fonts.h), runs of one face shaped by HarfBuzz, lines laid out with
// the primary face's metrics, every glyph outline gathered into one path and filled anti-aliased
// with the non-zero rule by FreeType's rasteriser, and the canvas trimmed to its ink.
//
// Contract:
// - Never fails: no fonts, nothing drawable or a canvas that cannot be bounded give the 1 x 1
//   transparent raster. The canvas is capped at TEXT_CANVAS_MAX_PIXELS by shrinking the font size
//   (square-root rule times 0.98, at most three layouts).
// - FreeType holds at most 32,767 points and contours in one outline: the path is filled in chunks
//   of whole glyphs, whose coverage adds up; a single glyph beyond the limit is left out and
//   reported by fill_glyph_path.
// - Reads only the immutable embedded fonts; each call owns its buffers, so any number of threads
//   may draw at once. Allocates the canvas (width x height x 4 bytes) and the path.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/records/watermark_options.h"
#include "core/watermark/fonts.h"
#include "core/watermark/raster.h"

namespace lumeto {

inline constexpr double TEXT_CANVAS_MAX_PIXELS = 40000000;
inline constexpr size_t OUTLINE_MAX_POINTS = 32767;

struct TextRenderRequest {
  std::string_view text;  // normalised: at most 10 lines
  std::string_view font;
  float lineSpacing = 1.2f;
  float px = 16;  // em size in pixels; below 1 (or NaN) counts as 1
  std::array<uint8_t, 3> color{255, 255, 255};
  Align align = Align::center;
  bool bold = false;
};

struct PlacedGlyph {
  unsigned face = 0;
  uint16_t glyph = 0;
  float advance = 0;  // pixels
  float x = 0;        // pixels from the line start: pen plus the shaper's offset
  float y = 0;        // pixels, the shaper's vertical offset, upwards
};

struct ShapedLine {
  std::vector<PlacedGlyph> glyphs;
  float width = 0;
};

ShapedLine shape_font_runs(std::string_view line, std::span<const unsigned> chain, const std::vector<FontFace>& faces,
                           float px);

// The laid-out text before drawing: what the canvas will be.
struct TextLayout {
  std::vector<ShapedLine> lines;
  float px = 1, ascent = 0, line_advance = 0, pad = 0, max_width = 0;
  uint32_t width = 1, height = 1;
};
// None when the fonts failed or no layout fits the pixel cap.
std::optional<TextLayout> layout_text(const TextRenderRequest& req);

RgbaRaster layout_and_draw_text(const TextRenderRequest& req);
RgbaRaster render_text_watermark(const TextRenderRequest& req);

// One path of glyph outlines in canvas pixels (y downwards), glyph by glyph.
class GlyphPath {
 public:
  void begin_glyph();
  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float x1, float y1, float x, float y);
  void curve_to(float x1, float y1, float x2, float y2, float x, float y);
  void close();
  bool empty() const { return contour_ends_.empty(); }
  size_t point_count() const { return points_.size(); }

 private:
  friend Status<> fill_glyph_path(const GlyphPath&, RgbaRaster&, std::array<uint8_t, 3>);
  void end_contour();
  void ensure_open();
  struct Pt {
    float x, y;
    char tag;
  };
  std::vector<Pt> points_;
  std::vector<size_t> contour_ends_;  // index of each finished contour's last point
  std::vector<size_t> glyph_starts_;  // first contour of each glyph
  size_t contour_start_ = 0;
  bool open_ = false;
  float start_x_ = 0, start_y_ = 0;
};

// Fills the path onto a transparent canvas in the colour, non-zero rule, anti-aliased. A glyph of
// more than OUTLINE_MAX_POINTS points or contours is not drawn and makes the result an error; the
// rest of the path is drawn all the same.
Status<> fill_glyph_path(const GlyphPath& path, RgbaRaster& canvas, std::array<uint8_t, 3> color);

}  // namespace lumeto

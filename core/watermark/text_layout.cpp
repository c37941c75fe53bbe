/*
 * Turns a text request into a small premultiplied raster. Layout picks a font size that fits the
 * canvas cap and shapes each line into placed glyphs; drawing then replays their outlines through
 * HarfBuzz callbacks into one GlyphPath, which is filled by FreeType and cropped. Layout, path and
 * canvas count y downwards, while font units and FreeType count it upwards, so y is flipped on
 * entering the path, again on entering FreeType, and once more when spans are written. Filling
 * gathers coverage in the alpha bytes first and applies the colour last. The FreeType library is
 * kept per thread, and the callback table is shared by all threads.
 */
#include "core/watermark/text_layout.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include "core/base/saturate.h"

namespace lumeto {

// ---- shaping -------------------------------------------------------------------------------------

ShapedLine shape_font_runs(std::string_view line, std::span<const unsigned> chain, const std::vector<FontFace>& faces,
                           float px) {
  ShapedLine out;
  // Each run of neighbouring characters with the same face is shaped on its own, because a
  // HarfBuzz font stands for a single face. The pen carries on from run to run, so positions are
  // relative to the line start.
  const std::vector<FacedChar> chars = assign_faces(line, chain, faces);
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buf(hb_buffer_create(), hb_buffer_destroy);
  std::vector<hb_codepoint_t> run;
  float pen = 0;
  for (size_t i = 0; i < chars.size();) {
    const unsigned face = chars[i].face;
    run.clear();
    // The first character always matches its own face, so each pass consumes at least one and the
    // outer loop ends.
    for (; i < chars.size() && chars[i].face == face; ++i) run.push_back(chars[i].c);
    const FontFace& f = faces[face];
    // Clearing also drops the script and direction of the previous run; the guess below fills in
    // only unset properties, so without this a Thai run could inherit Latin ones.
    hb_buffer_clear_contents(buf.get());
    hb_buffer_add_codepoints(buf.get(), run.data(), int(run.size()), 0, int(run.size()));
    hb_buffer_guess_segment_properties(buf.get());
    hb_shape(f.font.get(), buf.get(), nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf.get(), &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf.get(), &n);
    // Shaper positions are taken as font units: at 100 pixels and 1000 units per em, an advance of
    // 500 becomes 50 pixels.
    const float s = px / float(f.units_per_em);
    for (unsigned k = 0; k < n; ++k) {
      PlacedGlyph g;
      g.face = face;
      // After shaping, this field holds a glyph index, no longer a character.
      g.glyph = uint16_t(info[k].codepoint);
      g.advance = float(pos[k].x_advance) * s;
      // The offset moves this glyph alone. Only the advance moves the pen, so a mark with no
      // advance sits on its base without pushing the next letter.
      g.x = pen + float(pos[k].x_offset) * s;
      g.y = float(pos[k].y_offset) * s;
      out.glyphs.push_back(g);
      pen += g.advance;
    }
  }
  out.width = pen;
  return out;
}

// ---- layout --------------------------------------------------------------------------------------

namespace {

// Gives one line more than there are breaks: "abc\n" yields "abc" and an empty line, and empty
// text yields one empty line. The views point into the text, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

}  // namespace

std::optional<TextLayout> layout_text(const TextRenderRequest& req) {
  const EmbeddedFonts& fonts = embedded_fonts();
  if (!fonts.ok()) return std::nullopt;
  const auto chain = font_fallback_chain(req.font, req.bold);
  float px = req.px >= 1.0f ? req.px : 1.0f;  // NaN fails the comparison too
  // NaN is replaced before the clamp, because std::clamp would let it through.
  const float spacing = std::clamp(std::isnan(req.lineSpacing) ? 1.2f : req.lineSpacing, 0.8f, 3.0f);
  const FontFace& primary = fonts.faces[chain.front()];
  const auto lines = split_lines(req.text);
  // Each attempt shapes every line again at the current size, so that widths and positions belong
  // to the px that is returned.
  for (int attempt = 0; attempt < 3; ++attempt) {
    TextLayout l;
    l.px = px;
    for (std::string_view line : lines) l.lines.push_back(shape_font_runs(line, chain, fonts.faces, px));
    for (const auto& sl : l.lines) {
      if (!std::isnan(sl.width)) l.max_width = std::max(l.max_width, sl.width);
    }
    const float s0 = px / float(primary.units_per_em);
    // The floors of 0.8 and 0.2 em keep a line at least one em tall when the face reports small
    // metrics. The descender is negative below the baseline, hence the sign.
    l.ascent = std::max(primary.ascender * s0, px * 0.8f);
    const float descent = std::max(-primary.descender * s0, px * 0.2f);
    l.line_advance = spacing * px;
    l.pad = std::ceil(px * 0.6f);
    const float w = std::ceil(l.max_width + 2 * l.pad);
    // The line advance is counted once per gap between lines: at 100 pixels and spacing 1.2, a
    // second line adds 120.
    const float h = std::ceil(l.ascent + descent + l.line_advance * float(std::max<size_t>(lines.size(), 1) - 1) +
                              2 * l.pad);
    const double area = double(w) * double(h);
    if (area > TEXT_CANVAS_MAX_PIXELS || !std::isfinite(area)) {
      // Area grows with the square of the size: four times the cap gives sqrt(1/4) * 0.98 = 0.49,
      // so 1000 becomes 490. The 0.98 leaves room for the rounding up above. An infinite or NaN
      // area makes px zero or NaN, which the next check turns away.
      px = px * float(std::sqrt(TEXT_CANVAS_MAX_PIXELS / area) * 0.98);
      if (!(px > 0)) return std::nullopt;
      continue;
    }
    l.width = std::max(saturate_cast<uint32_t>(w), 1u);
    l.height = std::max(saturate_cast<uint32_t>(h), 1u);
    if (l.width >= (1u << 29)) return std::nullopt;
    return l;
  }
  return std::nullopt;
}

// ---- the path ------------------------------------------------------------------------------------

void GlyphPath::begin_glyph() {
  // The contour still open belongs to the previous glyph, so it is finished before the new start
  // is recorded. A glyph without contours, such as a space, leaves two equal starts.
  end_contour();
  glyph_starts_.push_back(contour_ends_.size());
}

// Keeps a contour only if it has two points or more, and records the index of its last point.
// Calling it again with nothing open changes nothing, so callers need not check first.
void GlyphPath::end_contour() {
  if (open_ && points_.size() > contour_start_ + 1) {
    contour_ends_.push_back(points_.size() - 1);
  } else {
    points_.resize(contour_start_);  // a lone start point draws nothing
  }
  open_ = false;
  contour_start_ = points_.size();
}

void GlyphPath::move_to(float x, float y) {
  end_contour();
  points_.push_back({x, y, FT_CURVE_TAG_ON});
  open_ = true;
  start_x_ = x;
  start_y_ = y;
}

// Lets a segment follow a closed contour without a move_to: it begins again at the last start
// point, or at (0, 0) if there was none.
void GlyphPath::ensure_open() {
  if (open_) return;
  end_contour();
  points_.push_back({start_x_, start_y_, FT_CURVE_TAG_ON});
  open_ = true;
}

void GlyphPath::line_to(float x, float y) {
  ensure_open();
  points_.push_back({x, y, FT_CURVE_TAG_ON});
}

void GlyphPath::quad_to(float x1, float y1, float x, float y) {
  ensure_open();
  // The control point is tagged as off the curve; FreeType tells curves from lines by these tags
  // alone.
  points_.push_back({x1, y1, FT_CURVE_TAG_CONIC});
  points_.push_back({x, y, FT_CURVE_TAG_ON});
}

void GlyphPath::curve_to(float x1, float y1, float x2, float y2, float x, float y) {
  ensure_open();
  // Cubic control points must come in pairs, followed by the end point on the curve.
  points_.push_back({x1, y1, FT_CURVE_TAG_CUBIC});
  points_.push_back({x2, y2, FT_CURVE_TAG_CUBIC});
  points_.push_back({x, y, FT_CURVE_TAG_ON});
}

void GlyphPath::close() { end_contour(); }

namespace {

struct LibraryDeleter {
  void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};

// FreeType's rasteriser needs a library; one per thread, as a library must not be shared.
FT_Library thread_library() {
  thread_local std::unique_ptr<FT_LibraryRec_, LibraryDeleter> lib = [] {
    FT_Library l = nullptr;
    // A failed start is remembered as null for the life of the thread and reported by
    // fill_glyph_path on each call that has something to draw.
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return std::unique_ptr<FT_LibraryRec_, LibraryDeleter>(l);
  }();
  return lib.get();
}

// Glyphs are gathered into one outline while they span at most this many pixels across.
constexpr FT_Pos CHUNK_MAX_WIDTH = 512;

struct SpanTarget {
  RgbaRaster* canvas;
};

// Coverage of each chunk adds into the canvas alpha; FreeType counts rows upwards.
void add_spans(int y, int count, const FT_Span* spans, void* user) {
  RgbaRaster& c = *static_cast<SpanTarget*>(user)->canvas;
  if (y < 0 || uint32_t(y) >= c.height) return;
  // FreeType's row 0 is the bottom one: with a height of 10 it goes to canvas row 9.
  const uint32_t row = c.height - 1 - uint32_t(y);
  for (int i = 0; i < count; ++i) {
    const FT_Span& s = spans[i];
    if (s.x < 0) continue;
    const uint32_t x0 = uint32_t(s.x), x1 = std::min<uint32_t>(c.width, x0 + s.len);
    for (uint32_t x = x0; x < x1; ++x) {
      uint8_t& a = c.px(x, row)[3];
      // The sum is formed in 32 bits and capped, as a byte would wrap: 200 plus 100 gives 255, not
      // 44.
      a = uint8_t(std::min(255u, uint32_t(a) + s.coverage));
    }
  }
}

}  // namespace

Status<> fill_glyph_path(const GlyphPath& path, RgbaRaster& canvas, std::array<uint8_t, 3> color) {
  // Only finished contours count here, so the caller has to close the path first.
  if (path.empty() || canvas.width == 0 || canvas.height == 0) return Ok{};
  FT_Library lib = thread_library();
  if (!lib) return core_error(CoreErrorKind::internal, "text outlines: the rasteriser could not start");
  std::vector<FT_Vector> pts;
  std::vector<char> tags;
  std::vector<short> ends;
  SpanTarget target{&canvas};
  FT_BBox box{};  // the chunk's extent in whole pixels, FreeType's y upwards
  // FreeType 2.12's rasteriser keeps the cells of a band in a small fixed pool and splits bands
  // only by height, so a long row of text overflows it: the clip box is halved across until the
  // cells fit. Clip boxes do not overlap, so the halves add up to the whole.
  const auto render_clipped = [&](auto&& self, FT_Outline& o, FT_BBox clip, int depth) -> void {
    FT_Raster_Params params{};
    params.source = &o;
    // Direct mode hands spans to add_spans instead of filling a bitmap, and the clip box is
    // honoured only together with it.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = add_spans;
    params.user = &target;
    params.clip_box = clip;
    const FT_Error err = FT_Outline_Render(lib, &o, &params);
    // Stops on success, at depth 24, or when the box is a single column and cannot be halved.
    if (err == 0 || depth >= 24 || clip.xMax - clip.xMin < 2) return;
    // The right edge is exclusive: 0 to 6000 splits into 0 to 3000 and 3000 to 6000, with no
    // column in both.
    const FT_Pos mid = clip.xMin + (clip.xMax - clip.xMin) / 2;
    self(self, o, FT_BBox{clip.xMin, clip.yMin, mid, clip.yMax}, depth + 1);
    self(self, o, FT_BBox{mid, clip.yMin, clip.xMax, clip.yMax}, depth + 1);
  };
  const auto render = [&] {
    if (ends.empty()) return;
    FT_Outline o{};
    // Both counts fit a short because chunks are held to OUTLINE_MAX_POINTS.
    o.n_points = short(pts.size());
    o.n_contours = short(ends.size());
    o.points = pts.data();
    o.tags = tags.data();
    o.contours = ends.data();
    o.flags = FT_OUTLINE_NONE;  // non-zero winding
    // The chunk's extent is cut to the canvas; a chunk wholly outside gives an empty box and is
    // skipped.
    const FT_BBox clip{std::max<FT_Pos>(box.xMin, 0), std::max<FT_Pos>(box.yMin, 0),
                       std::min<FT_Pos>(box.xMax, FT_Pos(canvas.width)),
                       std::min<FT_Pos>(box.yMax, FT_Pos(canvas.height))};
    if (clip.xMin < clip.xMax && clip.yMin < clip.yMax) render_clipped(render_clipped, o, clip, 0);
    pts.clear();
    tags.clear();
    ends.clear();
  };
  const double h = double(canvas.height);
  // FreeType takes 26.6 fixed point, 64 units to the pixel: 1.5 becomes 96. The clamp keeps huge
  // values within the range of llround.
  const auto to26 = [](double v) { return FT_Pos(std::llround(std::clamp(v, -1e12, 1e12) * 64)); };
  bool oversized = false;
  const size_t glyphs = path.glyph_starts_.size();
  for (size_t g = 0; g < glyphs; ++g) {
    const size_t c0 = path.glyph_starts_[g];
    const size_t c1 = g + 1 < glyphs ? path.glyph_starts_[g + 1] : path.contour_ends_.size();
    if (c0 == c1) continue;
    // Contour ends are inclusive, so a glyph begins one past the previous end: with ends {3, 7}
    // and one contour per glyph, the second covers points 4 up to, but not including, 8.
    const size_t p0 = c0 == 0 ? 0 : path.contour_ends_[c0 - 1] + 1;
    const size_t p1 = path.contour_ends_[c1 - 1] + 1;
    // Points between contours (lone start points were dropped) do not exist, so p1 - p0 counts all.
    if (p1 - p0 > OUTLINE_MAX_POINTS || c1 - c0 > OUTLINE_MAX_POINTS) {
      oversized = true;
      continue;
    }
    // Starts inside out, so the first point sets all four sides. Control points are included, and
    // as a curve stays within the hull of its points, the box holds all the ink.
    FT_BBox gb{FT_Pos(1) << 50, FT_Pos(1) << 50, -(FT_Pos(1) << 50), -(FT_Pos(1) << 50)};
    for (size_t p = p0; p < p1; ++p) {
      const auto& pt = path.points_[p];
      const double x = double(pt.x), y = h - double(pt.y);
      gb.xMin = std::min(gb.xMin, FT_Pos(std::floor(std::clamp(x, -1e12, 1e12))));
      gb.yMin = std::min(gb.yMin, FT_Pos(std::floor(std::clamp(y, -1e12, 1e12))));
      gb.xMax = std::max(gb.xMax, FT_Pos(std::ceil(std::clamp(x, -1e12, 1e12))));
      gb.yMax = std::max(gb.yMax, FT_Pos(std::ceil(std::clamp(y, -1e12, 1e12))));
    }
    const bool wide = !ends.empty() && std::max(box.xMax, gb.xMax) - std::min(box.xMin, gb.xMin) > CHUNK_MAX_WIDTH;
    // Flushes before the glyph is added, never halfway through it: holes depend on the winding of
    // all its contours together. A glyph wider than the chunk limit is still drawn, as a chunk of
    // its own.
    if (wide || pts.size() + (p1 - p0) > OUTLINE_MAX_POINTS || ends.size() + (c1 - c0) > OUTLINE_MAX_POINTS) render();
    if (ends.empty()) {
      box = gb;
    } else {
      box = {std::min(box.xMin, gb.xMin), std::min(box.yMin, gb.yMin), std::max(box.xMax, gb.xMax),
             std::max(box.yMax, gb.yMax)};
    }
    const size_t base = pts.size();
    for (size_t p = p0; p < p1; ++p) {
      const auto& pt = path.points_[p];
      pts.push_back({to26(double(pt.x)), to26(h - double(pt.y))});
      tags.push_back(pt.tag);
    }
    // Ends are shifted from path indices to chunk indices: end 7 of a glyph starting at 4, added
    // after 10 points, becomes 7 - 4 + 10 = 13.
    for (size_t c = c0; c < c1; ++c) ends.push_back(short(path.contour_ends_[c] - p0 + base));
  }
  // The last chunk has had nothing after it to flush it.
  render();
  // Colour waits until all chunks have added their coverage, since it must match the final alpha:
  // 200 at alpha 128 gives (25600 + 127) / 255 = 100.
  for (size_t i = 0; i < canvas.data.size(); i += 4) {
    const uint32_t a = canvas.data[i + 3];
    if (a == 0) continue;
    for (size_t c = 0; c < 3; ++c) canvas.data[i + c] = uint8_t((color[c] * a + 127) / 255);
  }
  if (oversized) {
    return core_error(CoreErrorKind::unsupported,
                      "text outlines: a glyph of more than 32767 points or contours was left out");
  }
  return Ok{};
}

// ---- drawing -------------------------------------------------------------------------------------

namespace {

// Maps font units to canvas pixels around the glyph's origin on the baseline. With oy = 170 and
// scale 0.1, a point 700 units up lands at y = 100.
struct Sink {
  GlyphPath* path;
  float ox, oy, scale;
  float x(float fx) const { return ox + fx * scale; }
  float y(float fy) const { return oy - fy * scale; }
};

hb_draw_funcs_t* draw_funcs() {
  // Built once, on first use, and kept for the life of the process. Initialising a function-local
  // static is thread-safe, and the table is made immutable before it is shared. The callbacks hold
  // no state: the Sink arrives as the draw data of each call.
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
          auto& s = *static_cast<Sink*>(d);
          s.path->move_to(s.x(x), s.y(y));
        },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
          auto& s = *static_cast<Sink*>(d);
          s.path->line_to(s.x(x), s.y(y));
        },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
          auto& s = *static_cast<Sink*>(d);
          s.path->quad_to(s.x(cx), s.y(cy), s.x(x), s.y(y));
        },
        nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x, float y,
           void*) {
          auto& s = *static_cast<Sink*>(d);
          s.path->curve_to(s.x(c1x), s.y(c1y), s.x(c2x), s.y(c2y), s.x(x), s.y(y));
        },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) { static_cast<Sink*>(d)->path->close(); }, nullptr,
        nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

RgbaRaster layout_and_draw_text(const TextRenderRequest& req) {
  const auto layout = layout_text(req);
  if (!layout) return transparent_pixel();
  const EmbeddedFonts& fonts = embedded_fonts();
  RgbaRaster canvas(layout->width, layout->height);
  GlyphPath path;
  for (size_t i = 0; i < layout->lines.size(); ++i) {
    const ShapedLine& line = layout->lines[i];
    // Lines are shifted within the widest one: a line of 100 under a maximum of 300 starts at 0,
    // 100 or 200.
    const float offset = req.align == Align::left     ? 0.0f
                         : req.align == Align::center ? (layout->max_width - line.width) * 0.5f
                                                      : layout->max_width - line.width;
    const float x0 = layout->pad + offset;
    // This is the baseline, not the top of the line; glyph outlines rise above it by up to about
    // the ascent.
    const float y0 = layout->pad + layout->ascent + float(i) * layout->line_advance;
    for (const PlacedGlyph& g : line.glyphs) {
      const FontFace& face = fonts.faces[g.face];
      // The shaper's vertical offset points up while canvas y points down, so it is subtracted.
      Sink sink{&path, x0 + g.x, y0 - g.y, layout->px / float(face.units_per_em)};
      path.begin_glyph();
      hb_font_get_glyph_shape(face.font.get(), g.glyph, draw_funcs(), &sink);
    }
  }
  // Finishes a contour the last glyph may have left open; otherwise it would not be counted and
  // would go undrawn.
  path.close();
  // Our fonts' glyphs are far below the outline limit; a refused glyph simply stays undrawn.
  (void)fill_glyph_path(path, canvas, req.color);
  return canvas;
}

// Cropping with a margin of 1 removes the padding and blank lines, so "abc\n" gives the same
// picture as "abc".
RgbaRaster render_text_watermark(const TextRenderRequest& req) { return crop_to_content(layout_and_draw_text(req), 1); }

}  // namespace lumeto

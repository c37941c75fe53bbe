#include "core/watermark/text_layout.h"

#include <hb.h>

#include <gtest/gtest.h>

namespace lumeto {
namespace {

TextRenderRequest request(std::string_view text, std::string_view font = "sarabun", float px = 100) {
  TextRenderRequest r;
  r.text = text;
  r.font = font;
  r.px = px;
  return r;
}

// One glyph of one closed rectangle.
void add_square(GlyphPath& p, float x, float y, float w, float h) {
  p.begin_glyph();
  p.move_to(x, y);
  p.line_to(x + w, y);
  p.line_to(x + w, y + h);
  p.line_to(x, y + h);
  p.close();
}

bool any_ink(const RgbaRaster& r) {
  for (size_t i = 3; i < r.data.size(); i += 4)
    if (r.data[i]) return true;
  return false;
}

TEST(TextLayout, SarabunLineBoxes) {
  auto one = layout_text(request("abc"));
  ASSERT_TRUE(one);
  EXPECT_FLOAT_EQ(one->ascent, 106.8f);
  EXPECT_EQ(one->pad, 61.0f);  // 100 * 0.6 in single precision lies just above 60
  EXPECT_EQ(one->height, 252u);
  EXPECT_EQ(one->width, uint32_t(std::ceil(one->lines[0].width + 122)));
  EXPECT_EQ(layout_text(request("abc\nabc"))->height, 372u);
  // A final line break adds an empty line: one line advance taller, the same ink.
  EXPECT_EQ(layout_text(request("abc\n"))->height, 252u + 120u);
  EXPECT_EQ(render_text_watermark(request("abc\n")), render_text_watermark(request("abc")));
  EXPECT_EQ(layout_text(request("a", "sarabun", 0.5f))->px, 1.0f);
  // Noto Sans Thai's box, whatever faces the line uses.
  auto thai = layout_text(request("\u0E01 Latin \u0E02", "noto-sans-thai"));
  EXPECT_FLOAT_EQ(thai->ascent, 106.1f);
  std::vector<unsigned> faces;
  for (const auto& g : thai->lines[0].glyphs) faces.push_back(g.face);
  EXPECT_NE(std::find(faces.begin(), faces.end(), 4u), faces.end());
  EXPECT_EQ(faces.front(), 2u);
}

TEST(TextLayout, AlignmentOffsetsLines) {
  for (Align a : {Align::left, Align::center, Align::right}) {
    auto req = request("a\nabcd");
    req.align = a;
    auto l = layout_text(req);
    ASSERT_TRUE(l);
    const float diff = l->lines[1].width - l->lines[0].width;
    const float want = a == Align::left ? 0 : a == Align::center ? diff * 0.5f : diff;
    // The ink of the short line starts `want` further right than the long one's.
    RgbaRaster canvas = layout_and_draw_text(req);
    const auto first_ink_x = [&](uint32_t y0, uint32_t y1) {
      for (uint32_t x = 0; x < canvas.width; ++x)
        for (uint32_t y = y0; y < y1; ++y)
          if (canvas.px(x, y)[3]) return int(x);
      return -1;
    };
    const uint32_t mid = uint32_t(l->pad + l->ascent + 10);  // below the a, above the b and d
    const int dx = first_ink_x(0, mid) - first_ink_x(mid, canvas.height);
    EXPECT_NEAR(dx, want, 2.0) << int(a);
  }
}

TEST(TextLayout, NothingToDrawGivesOneTransparentPixel) {
  for (const char* t : {"", "   ", "\u4E00\u4E00", "\u200B"}) {
    EXPECT_EQ(render_text_watermark(request(t)), transparent_pixel()) << t;
  }
}

TEST(TextLayout, HugeSizesShrinkIntoTheCanvasCap) {
  auto l = layout_text(request("A long line of watermark text", "noto-sans", 20000));
  ASSERT_TRUE(l);
  EXPECT_LT(l->px, 20000.0f);
  EXPECT_LE(double(l->width) * l->height, TEXT_CANVAS_MAX_PIXELS);
  EXPECT_FALSE(layout_text(request("x", "noto-sans", 3e38f)));
}

TEST(TextLayout, BoldIsOpaqueWhereFullyCovered) {
  auto req = request("H", "noto-sans", 60);
  req.bold = true;
  req.color = {10, 200, 30};
  RgbaRaster r = render_text_watermark(req);
  size_t opaque = 0;
  for (size_t i = 0; i < r.data.size(); i += 4) {
    if (r.data[i + 3] != 255) continue;
    ++opaque;
    EXPECT_EQ(r.data[i], 10);
    EXPECT_EQ(r.data[i + 1], 200);
  }
  EXPECT_GT(opaque, 100u);
  EXPECT_EQ(layout_text(req)->lines[0].glyphs[0].face, 5u);
}

// Marks above and below Thai letters come out as separate glyphs placed by the shaper's offsets,
// never as the dotted circle of a broken cluster or a missing glyph.
TEST(TextLayout, ThaiClustersKeepTheirMarks) {
  const auto& fonts = embedded_fonts();
  struct Row {
    const char* font;
    const char* text;
    size_t glyphs;
  };
  const Row rows[] = {
      {"noto-sans", "\u0E01\u0E35\u0E48", 3},       // ko kai, sara ii, mai ek
      {"sarabun", "\u0E17\u0E35\u0E48", 3},         // thi with mai ek
      {"noto-sans-thai", "\u0E19\u0E49\u0E33", 3},  // nam: mai tho over the base, sara am
      {"sarabun", "\u0E19\u0E49\u0E33", 3},        {"sarabun", "\u0E1B\u0E39", 2},  // po pla with sara uu below
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.font) + " " + r.text);
    const auto chain = font_fallback_chain(r.font, false);
    const ShapedLine line = shape_font_runs(r.text, chain, fonts.faces, 100);
    ASSERT_GE(line.glyphs.size(), r.glyphs);
    const FontFace& face = fonts.faces[line.glyphs[0].face];
    hb_codepoint_t dotted = 0;
    hb_font_get_nominal_glyph(face.font.get(), 0x25CC, &dotted);
    for (const auto& g : line.glyphs) {
      EXPECT_NE(g.glyph, 0) << "missing glyph";
      if (dotted) {
        EXPECT_NE(g.glyph, dotted) << "dotted circle";
      }
      EXPECT_EQ(g.face, line.glyphs[0].face) << "the marks stay in the base letter's run";
    }
    EXPECT_TRUE(any_ink(render_text_watermark(request(r.text, r.font, 100))));
  }
  // The tone mark over a letter with an upper vowel sits higher than over a bare letter: stacked.
  const auto ink_top = [&](const char* text) {
    RgbaRaster c = layout_and_draw_text(request(text, "noto-sans-thai", 100));
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x)
        if (c.px(x, y)[3]) return y;
    return c.height;
  };
  EXPECT_LT(ink_top("\u0E01\u0E35\u0E48"), ink_top("\u0E01\u0E48"));
  EXPECT_LT(ink_top("\u0E01\u0E48"), ink_top("\u0E01"));
}

TEST(TextLayout, PathsBeyondTheOutlineLimitAreDrawnInChunksOrRefused) {
  // Many small squares: more points in total than one FreeType outline holds.
  GlyphPath many;
  for (int i = 0; i < 9000; ++i) {
    add_square(many, float(i % 100) * 2, float(i / 100) * 2, 1, 1);
  }
  EXPECT_GT(many.point_count(), OUTLINE_MAX_POINTS);
  RgbaRaster canvas(200, 180);
  EXPECT_TRUE(fill_glyph_path(many, canvas, {255, 255, 255}).ok());
  EXPECT_EQ(canvas.px(0, 0)[3], 255);
  EXPECT_EQ(canvas.px(198, 178)[3], 255);
  EXPECT_EQ(canvas.px(1, 1)[3], 0);

  // One glyph beyond the limit is left out with an error; the glyph after it is still drawn.
  GlyphPath huge;
  huge.begin_glyph();
  huge.move_to(0, 0);
  for (int i = 0; i < 40000; ++i) huge.line_to(float(i % 7), float(i % 5));
  huge.close();
  add_square(huge, 10, 10, 10, 10);
  RgbaRaster c2(30, 30);
  auto st = fill_glyph_path(huge, c2, {0, 0, 0});
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(c2.px(15, 15)[3], 255);
  EXPECT_EQ(c2.px(2, 2)[3], 0);
}

// FreeType 2.12's rasteriser runs out of cells on a long row of edges; long lines still draw whole.
TEST(TextLayout, LongRowsOfEdgesAreDrawnWhole) {
  GlyphPath bars;  // one glyph of 3000 thin bars side by side
  bars.begin_glyph();
  for (int i = 0; i < 3000; ++i) {
    const float x = float(i) * 2;
    bars.move_to(x, 0);  // contours of one glyph, unlike add_square's
    bars.line_to(x + 1, 0);
    bars.line_to(x + 1, 4);
    bars.line_to(x, 4);
    bars.close();
  }
  RgbaRaster c(6000, 4);
  ASSERT_TRUE(fill_glyph_path(bars, c, {0, 0, 0}).ok());
  EXPECT_EQ(c.px(0, 2)[3], 255);
  EXPECT_EQ(c.px(5998, 2)[3], 255);
  EXPECT_EQ(c.px(5999, 2)[3], 0);

  std::string line;
  for (int i = 0; i < 40; ++i) line += "Lumeto \u0E17\u0E35\u0E48";
  RgbaRaster text = layout_and_draw_text(request(line, "sarabun", 25));
  const auto column_inked = [&](uint32_t x) {
    for (uint32_t y = 0; y < text.height; ++y)
      if (text.px(x, y)[3]) return true;
    return false;
  };
  uint32_t last = 0;
  for (uint32_t x = 0; x < text.width; ++x)
    if (column_inked(x)) last = x;
  EXPECT_GT(last, text.width - 40);
}

TEST(TextLayout, OverlappingContoursAddUpUnderTheNonZeroRule) {
  GlyphPath p;
  add_square(p, 2, 2, 6, 6);  // the same square twice, same winding
  add_square(p, 2, 2, 6, 6);
  RgbaRaster c(10, 10);
  ASSERT_TRUE(fill_glyph_path(p, c, {255, 0, 0}).ok());
  EXPECT_EQ(c.px(5, 5)[3], 255);
  EXPECT_EQ(c.px(5, 5)[0], 255);
  EXPECT_EQ(c.px(0, 0)[3], 0);
}

}  // namespace
}  // namespace lumeto

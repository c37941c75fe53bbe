/*
 * Table-driven tests of the normaliser's three functions. The first two tests pass a record
 * through normalize_watermark_options and read single fields back; the second also gives raw
 * strings straight to normalize_watermark_text. The last builds a record from each row and asks
 * watermark_is_active whether anything would be drawn. Rows are labelled by a name or their input,
 * so a failing expectation inside a loop tells which one broke.
 */
#include "core/watermark/normalize.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace lumeto {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Covers both ways a bad number is handled. A finite one moves to the nearer limit, so sizePct
// 1000 gives 40, while an infinite one takes the default, so sizePct +inf gives 5 and not the
// upper limit.
TEST(WatermarkNormalize, NumbersAreClampedOrTakeTheirDefault) {
  struct Case {
    const char* name;
    float in, want;
    // Returns a reference, so one accessor serves both to write the input field and to read the
    // same field of the result.
    std::function<float&(WatermarkOptions&)> field;
  };
  const Case cases[] = {
      {"sizePct NaN", kNaN, 5, [](auto& w) -> float& { return w.text.sizePct; }},
      {"sizePct +inf", kInf, 5, [](auto& w) -> float& { return w.text.sizePct; }},
      {"sizePct 0", 0, 1, [](auto& w) -> float& { return w.text.sizePct; }},
      {"sizePct 1000", 1000, 40, [](auto& w) -> float& { return w.text.sizePct; }},
      {"lineSpacing 0.5", 0.5f, 0.8f, [](auto& w) -> float& { return w.text.lineSpacing; }},
      {"lineSpacing -inf", -kInf, 1.2f, [](auto& w) -> float& { return w.text.lineSpacing; }},
      {"text rotation -200", -200, -180, [](auto& w) -> float& { return w.text.rotation; }},
      {"text rotation NaN", kNaN, 0, [](auto& w) -> float& { return w.text.rotation; }},
      {"image rotation NaN", kNaN, 0, [](auto& w) -> float& { return w.image.rotation; }},
      {"tile rotation NaN", kNaN, -30, [](auto& w) -> float& { return w.tile.rotation; }},
      {"text opacity 2", 2, 1, [](auto& w) -> float& { return w.text.opacity; }},
      {"image opacity NaN", kNaN, 0.8f, [](auto& w) -> float& { return w.image.opacity; }},
      {"tile opacity -inf", -kInf, 0.22f, [](auto& w) -> float& { return w.tile.opacity; }},
      {"widthPct 0", 0, 1, [](auto& w) -> float& { return w.image.widthPct; }},
      {"widthPct inf", kInf, 20, [](auto& w) -> float& { return w.image.widthPct; }},
      {"spacingPct 200", 200, 150, [](auto& w) -> float& { return w.tile.spacingPct; }},
      {"spacingPct NaN", kNaN, 45, [](auto& w) -> float& { return w.tile.spacingPct; }},
      {"marginPct 30", 30, 20, [](auto& w) -> float& { return w.place.marginPct; }},
      {"marginPct NaN", kNaN, 3, [](auto& w) -> float& { return w.place.marginPct; }},
  };
  for (const auto& c : cases) {
    // A fresh record for each case keeps one bad field from affecting the next check.
    WatermarkOptions in;
    c.field(in) = c.in;
    WatermarkOptions out = normalize_watermark_options(in);
    EXPECT_EQ(c.field(out), c.want) << c.name;
    // NaN never compares equal to itself, so the check that the input is unchanged is limited to
    // finite values.
    if (std::isfinite(c.in)) {
      EXPECT_EQ(c.field(in), c.in) << "input left as it was";
    }
  }
}

// Covers the fields that are not plain numbers: the optional centre, the font id and the text.
TEST(WatermarkNormalize, CustomCentreFontIdAndText) {
  WatermarkOptions in;
  in.place.custom = std::array<float, 2>{1.5f, -0.2f};
  EXPECT_EQ(normalize_watermark_options(in).place.custom, (std::array<float, 2>{1.0f, 0.0f}));
  // One coordinate that is not finite drops the whole custom centre; the good 0.5 is not kept on
  // its own.
  in.place.custom = std::array<float, 2>{0.5f, kNaN};
  EXPECT_FALSE(normalize_watermark_options(in).place.custom);

  // Font ids match exactly: another letter case, an empty id or a leading space counts as unknown.
  for (const char* id : {"Noto-Sans", "", " sarabun", "comic"}) {
    in.text.font = id;
    EXPECT_EQ(normalize_watermark_options(in).text.font, "sarabun") << id;
  }
  in.text.font = "noto-sans-thai";
  EXPECT_EQ(normalize_watermark_options(in).text.font, "noto-sans-thai");

  struct Row {
    std::string in, want;
  };
  std::string twelve, ten, six_hundred(600, 'x');
  // Letters a to l on twelve lines with no final newline. The ten-line string below ends after j,
  // so the cut must also remove the newline that followed the tenth line.
  for (int i = 0; i < 12; ++i) twelve += std::string(1, char('a' + i)) + (i < 11 ? "\n" : "");
  for (int i = 0; i < 10; ++i) ten += std::string(1, char('a' + i)) + (i < 9 ? "\n" : "");
  // The second row's literal is split after \x7f because a hex escape would otherwise take the
  // following c as one more digit. Its \xc2\x85 is the UTF-8 form of U+0085, a control character
  // of two bytes, which must go as a whole. The blank-edged row shows that surrounding spaces and
  // newlines are not trimmed.
  const Row rows[] = {
      {"a\r\nb\rc\n", "a\nb\nc\n"},
      {"a\tb\x01\x7f"
       "c\xc2\x85",
       "abc"},
      {twelve, ten},
      {six_hundred, std::string(500, 'x')},
      {"\n\n x \n", "\n\n x \n"},
      // 500 code points, not bytes: Thai letters are three bytes each.
      {[] {
         std::string s;
         // 501 letters make 1503 bytes; the expected 500 letters are 1500 bytes, so the cut falls
         // between letters.
         for (int i = 0; i < 501; ++i) s += "\u0E01";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 500; ++i) s += "\u0E01";
         return s;
       }()},
  };
  for (const auto& r : rows) EXPECT_EQ(normalize_watermark_text(r.in), r.want) << r.in;
}

// Each row differs from a drawable mark in the one condition it tests, so a wrong answer points at
// that condition.
TEST(WatermarkNormalize, Activity) {
  struct Row {
    const char* name;
    WmKind kind;
    WmMode mode;
    std::string content, path;
    float text_opacity, tile_opacity;
    bool enabled, want;
  };
  // U+3000, the ideographic space, counts as blank just like a space or newline. The logo rows
  // show that only the active kind's content matters: text "x" does not rescue a blank path, and
  // an empty text does not hide a logo.
  const Row rows[] = {
      {"disabled", WmKind::text, WmMode::single, "x", "", 0.8f, 0.22f, false, false},
      {"blank text", WmKind::text, WmMode::single, " \n\u3000", "", 0.8f, 0.22f, true, false},
      {"visible text", WmKind::text, WmMode::single, "x", "", 0.8f, 0.22f, true, true},
      {"text opacity 0", WmKind::text, WmMode::single, "x", "", 0, 0.22f, true, false},
      {"tiled uses the tile opacity", WmKind::text, WmMode::tiled, "x", "", 0, 0.22f, true, true},
      {"tiled at tile opacity 0", WmKind::text, WmMode::tiled, "x", "", 0.8f, 0, true, false},
      {"blank logo path", WmKind::image, WmMode::single, "x", "   ", 0.8f, 0.22f, true, false},
      {"logo path", WmKind::image, WmMode::single, "", "/a.png", 0.8f, 0.22f, true, true},
  };
  for (const auto& r : rows) {
    WatermarkOptions o;
    o.enabled = r.enabled;
    o.kind = r.kind;
    o.mode = r.mode;
    o.text.content = r.content;
    o.image.path = r.path;
    o.text.opacity = r.text_opacity;
    o.tile.opacity = r.tile_opacity;
    EXPECT_EQ(watermark_is_active(o), r.want) << r.name;
  }
}

}  // namespace
}  // namespace lumeto

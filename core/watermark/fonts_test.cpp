#include "core/watermark/fonts.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/watermark/embedded_font_data.h"

namespace lumeto {
namespace {

std::u32string u32(std::vector<char32_t> v) { return {v.begin(), v.end()}; }

TEST(EmbeddedFonts, SixFacesLoadWithTheMetricsTheLayoutUses) {
  const EmbeddedFonts& fonts = embedded_fonts();
  ASSERT_TRUE(fonts.ok()) << fonts.error;
  ASSERT_EQ(fonts.faces.size(), 6u);
  struct Row {
    float ascender, descender;
  };
  // Debian's Noto files are an older build than the published table, with the same line metrics.
  const Row rows[] = {{1068, -232}, {1068, -232}, {1061, -450}, {1061, -450}, {1069, -293}, {1069, -293}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fonts.faces[i].units_per_em, 1000u);
    EXPECT_EQ(fonts.faces[i].ascender, rows[i].ascender);
    EXPECT_EQ(fonts.faces[i].descender, rows[i].descender);
  }
  EXPECT_EQ(&embedded_fonts(), &fonts);
}

TEST(EmbeddedFonts, TheFirstFileThatFailsNamesItsIndexAndNoFaceSurvives) {
  const std::vector<unsigned char> junk(2000, 0x41);
  std::vector<std::span<const unsigned char>> files;
  for (size_t i = 0; i < 6; ++i) files.push_back(embedded_font_file(i));
  files[3] = junk;
  files[4] = {};
  EmbeddedFonts f = load_fonts_from(files);
  EXPECT_EQ(f.error, "bundled font #3 could not be parsed");
  EXPECT_TRUE(f.faces.empty());
  // HarfBuzz alone would take a truncated file as a face without glyphs.
  files[3] = embedded_font_file(3).subspan(0, 100);
  EXPECT_EQ(load_fonts_from(files).error, "bundled font #3 could not be parsed");
}

TEST(EmbeddedFonts, ConcurrentFirstCallsShareOneResult) {
  std::vector<const EmbeddedFonts*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &embedded_fonts(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(FontFallback, ChainsByIdAndCut) {
  struct Row {
    const char* id;
    bool bold;
    std::vector<unsigned> chain;
  };
  const Row rows[] = {
      {"sarabun", false, {0, 2, 4}}, {"sarabun", true, {1, 3, 5}},      {"Sarabun", false, {0, 2, 4}},
      {"", true, {1, 3, 5}},         {"noto-sans-thai", false, {2, 4}}, {"noto-sans-thai", true, {3, 5}},
      {"noto-sans", false, {4, 2}},  {"noto-sans", true, {5, 3}},       {" noto-sans", false, {0, 2, 4}},
  };
  for (const auto& r : rows) EXPECT_EQ(font_fallback_chain(r.id, r.bold), r.chain) << r.id << r.bold;
}

TEST(FontFallback, FaceChoiceOnThaiLatinAndMixedText) {
  const auto& faces = embedded_fonts().faces;
  struct Row {
    const char* font;
    const char* text;
    std::vector<unsigned> faces;  // per kept character
  };
  const Row rows[] = {
      // Thai letters from Noto Sans Thai (second in the chain), Latin from Noto Sans.
      {"noto-sans", "a\u0E01b", {4, 2, 4}},
      // Debian's Noto Sans Thai has no Latin letters: they fall through to Noto Sans.
      {"noto-sans-thai", "\u0E01a \u0E02", {2, 4, 2, 2}},
      {"sarabun", "Hi \u0E17\u0E35\u0E48", {0, 0, 0, 0, 0, 0}},
      // The marks stay with the base letter's face, without a glyph test.
      {"noto-sans", "\u0E01\u0E35\u0E48", {2, 2, 2}},
      // A zero-width space is dropped; so is a character no face has.
      {"noto-sans", "A\u200Bb\u4E00", {4, 4}},
      // A mark at the start is looked up like a base letter and does not change the current face.
      {"noto-sans", "\u0E48a", {2, 4}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const auto chain = font_fallback_chain(r.font, false);
    std::vector<unsigned> got;
    for (const auto& fc : assign_faces(r.text, chain, faces)) got.push_back(fc.face);
    EXPECT_EQ(got, r.faces);
  }
}

TEST(FontFallback, UnsupportedCharactersOncePerCharacterInTextOrder) {
  struct Row {
    const char* text;
    const char* font;
    std::u32string want;
  };
  const Row rows[] = {
      {"\u4E00\u4E00\u4E00", "sarabun", U"\u4E00"},
      {" \t\n", "sarabun", U""},
      {"A\u200Bb", "noto-sans", U""},
      {"x\u4E01y\u4E00\u4E01", "noto-sans-thai", U"\u4E01\u4E00"},
      {"\u0E01\u0E48", "noto-sans", U""},
  };
  for (const auto& r : rows) EXPECT_EQ(u32(find_unsupported_chars(r.text, r.font, false)), r.want) << r.text;
}

TEST(FontFallback, FontListIsFixed) {
  const std::vector<FontListEntry> want{
      {"sarabun", "Sarabun", true}, {"noto-sans-thai", "Noto Sans Thai", true}, {"noto-sans", "Noto Sans", false}};
  EXPECT_EQ(watermark_font_list(), want);
}

}  // namespace
}  // namespace lumeto

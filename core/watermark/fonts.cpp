/*
 * Turns the embedded font files into immutable HarfBuzz faces and decides which face draws each
 * character. Loading happens once, on the first call of embedded_fonts(), and either every file
 * loads or the result holds an error and no faces. Font ids map to chains of face indexes, and
 * both the check for unsupported characters and the assignment of faces walk such a chain in
 * order.
 */
#include "core/watermark/fonts.h"

#include <algorithm>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include "core/base/utf8.h"
#include "core/watermark/embedded_font_data.h"

namespace lumeto {

namespace {

// FreeType is the font parser: a file it cannot open as a face is refused before HarfBuzz sees it,
// because hb_face_create accepts anything (junk simply has no glyphs).
bool freetype_parses(std::span<const unsigned char> bytes) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return false;
  FT_Face face = nullptr;
  const bool ok = FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face) == 0 && face->num_glyphs > 0 &&
                  face->units_per_EM > 0;
  // The face goes before the library, since FT_Done_FreeType also frees the faces still open in
  // it.
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return ok;
}

std::optional<FontFace> make_face(std::span<const unsigned char> bytes) {
  // The upper bound keeps the length intact when converted to unsigned and to FT_Long, even where
  // long has 32 bits.
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF || !freetype_parses(bytes)) return std::nullopt;
  // The blob borrows the embedded bytes; they outlive every face.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  std::shared_ptr<hb_face_t> face(hb_face_create(blob, 0), hb_face_destroy);
  // The face holds its own reference to the blob, so only the local one is released here.
  hb_blob_destroy(blob);
  const unsigned upem = hb_face_get_upem(face.get());
  if (hb_face_get_glyph_count(face.get()) == 0 || upem == 0) return std::nullopt;
  std::shared_ptr<hb_font_t> font(hb_font_create(face.get()), hb_font_destroy);
  // With the scale equal to the units per em, positions and the metrics below come out in font
  // units.
  hb_font_set_scale(font.get(), int(upem), int(upem));
  hb_font_make_immutable(font.get());
  hb_position_t asc = 0, desc = 0;
  hb_ot_metrics_get_position_with_fallback(font.get(), HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &asc);
  hb_ot_metrics_get_position_with_fallback(font.get(), HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &desc);
  return FontFace{std::move(face), std::move(font), upem, float(asc), float(desc)};
}

}  // namespace

EmbeddedFonts load_fonts_from(std::span<const std::span<const unsigned char>> files) {
  EmbeddedFonts out;
  for (size_t i = 0; i < files.size(); ++i) {
    auto face = make_face(files[i]);
    // Skipping a bad file would shift the later faces, and the chains address faces by file index.
    if (!face) return EmbeddedFonts{{}, "bundled font #" + std::to_string(i) + " could not be parsed"};
    out.faces.push_back(std::move(*face));
  }
  return out;
}

EmbeddedFonts load_embedded_fonts() {
  std::vector<std::span<const unsigned char>> files;
  for (size_t i = 0; i < EMBEDDED_FONT_COUNT; ++i) files.push_back(embedded_font_file(i));
  return load_fonts_from(files);
}

const EmbeddedFonts& embedded_fonts() {
  // A function-local static is the one-time initialiser: one caller loads, the others wait.
  static const EmbeddedFonts fonts = load_embedded_fonts();
  return fonts;
}

std::vector<unsigned> font_fallback_chain(std::string_view font_id, bool bold) {
  // Regular faces have even indexes and the bold one follows: bold "noto-sans" gives {5, 3}. An
  // unknown id gets the Sarabun chain.
  const unsigned b = bold ? 1 : 0;
  if (font_id == "noto-sans-thai") return {2 + b, 4 + b};
  if (font_id == "noto-sans") return {4 + b, 2 + b};
  return {0 + b, 2 + b, 4 + b};
}

bool face_has_glyph(const FontFace& face, char32_t c) {
  hb_codepoint_t g = 0;
  // Glyph 0 is the font's "missing glyph" box, so it does not count as support.
  return hb_font_get_nominal_glyph(face.font.get(), c, &g) && g != 0;
}

bool is_ignorable_char(char32_t c) {
  return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x00AD || c == 0x2060 || c == 0xFEFF;
}

bool is_attached_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E);
}

namespace {
bool is_control_char(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::optional<unsigned> first_face_with(char32_t c, std::span<const unsigned> chain,
                                        const std::vector<FontFace>& faces) {
  for (unsigned f : chain) {
    // The bounds check keeps a chain usable with a shorter face list.
    if (f < faces.size() && face_has_glyph(faces[f], c)) return f;
  }
  return std::nullopt;
}
}  // namespace

std::vector<char32_t> find_unsupported_chars(std::string_view text, std::string_view font_id, bool bold) {
  const EmbeddedFonts& fonts = embedded_fonts();
  std::vector<char32_t> out;
  if (!fonts.ok()) return out;
  const auto chain = font_fallback_chain(font_id, bold);
  for_each_code_point(text, [&](char32_t c) {
    if (is_unicode_white_space(c) || is_control_char(c) || is_ignorable_char(c)) return;
    if (first_face_with(c, chain, fonts.faces)) return;
    // Reports each character once, in order of first appearance.
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  });
  return out;
}

std::vector<FacedChar> assign_faces(std::string_view line, std::span<const unsigned> chain,
                                    const std::vector<FontFace>& faces) {
  std::vector<FacedChar> out;
  if (chain.empty()) return out;
  unsigned current = chain.front();
  for_each_code_point(line, [&](char32_t c) {
    if (is_ignorable_char(c)) return;
    // A mark takes the current face without a lookup, even if an earlier face in the chain has it,
    // so it stays in one run with its base and can be positioned on it.
    if (is_attached_mark(c) && !out.empty()) {
      out.push_back({c, current});
      return;
    }
    const auto face = first_face_with(c, chain, faces);
    if (!face) return;
    out.push_back({c, *face});
    // A mark at the start of the line picks its own face but leaves `current` alone, so a second
    // mark after it still gets the chain's first face.
    if (!is_attached_mark(c)) current = *face;
  });
  return out;
}

std::vector<FontListEntry> watermark_font_list() {
  return {{"sarabun", "Sarabun", true}, {"noto-sans-thai", "Noto Sans Thai", true}, {"noto-sans", "Noto Sans", false}};
}

}  // namespace lumeto

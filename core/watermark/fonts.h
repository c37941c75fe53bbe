#pragma once
// The embedded font faces of text watermarks, their fallback chains and the per-character choice
// of a face.
//
// Contract:
// - Six faces in a fixed table (embedded_font_data.h): index 0/1 Sarabun, 2/3 Noto Sans Thai, 4/5
//   Noto Sans, the regular cut even and the bold cut odd. A `FontFace` borrows the embedded bytes
//   and owns its HarfBuzz face and font; nothing is copied.
// - `embedded_fonts()` loads the six once per process (the first caller loads, concurrent callers
//   wait) and returns the same immutable result ever after, also when the load failed. HarfBuzz
//   fonts are safe to read from any number of threads, so shaping, glyph look-up and outline walks
//   need no lock.
// - Font ids are compared byte for byte; an unknown id selects the "sarabun" chain.
// - Text is UTF-8, read through core/base/utf8.h (broken bytes read as U+FFFD).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/watermark_results.h"

struct hb_face_t;
struct hb_font_t;

namespace lumeto {

struct FontFace {
  std::shared_ptr<hb_face_t> face;
  std::shared_ptr<hb_font_t> font;  // scaled to font units (units per em)
  unsigned units_per_em = 1000;
  float ascender = 0;   // font units, as the face's metrics report it (typographic when the font asks)
  float descender = 0;  // font units, negative below the baseline
};

// Either the six faces in table order or the one error text.
struct EmbeddedFonts {
  std::vector<FontFace> faces;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Loads faces from the given files in order; the first that fails ends the load with
// "bundled font #<index> could not be parsed" and no face survives.
EmbeddedFonts load_fonts_from(std::span<const std::span<const unsigned char>> files);
// The six embedded files, loaded afresh (tests; everything else uses embedded_fonts()).
EmbeddedFonts load_embedded_fonts();
const EmbeddedFonts& embedded_fonts();

// Face indices for the font id and cut: two or three entries, no repeats, all of one cut.
std::vector<unsigned> font_fallback_chain(std::string_view font_id, bool bold);

bool face_has_glyph(const FontFace& face, char32_t c);

// Zero-width characters that are never drawn nor reported.
bool is_ignorable_char(char32_t c);
// Combining diacritics and Thai marks, which stay with the face of the character before them.
bool is_attached_mark(char32_t c);

// Characters of `text` that no face of the chain draws, each once, in order of first appearance.
// White space, control and ignorable characters are skipped. Empty when the fonts failed to load.
std::vector<char32_t> find_unsupported_chars(std::string_view text, std::string_view font_id, bool bold);

struct FacedChar {
  char32_t c;
  unsigned face;
};
// The characters of one line that will be drawn, each with its face: ignorable characters and
// characters no face of the chain has are dropped; an attached mark takes the current face.
std::vector<FacedChar> assign_faces(std::string_view line, std::span<const unsigned> chain,
                                    const std::vector<FontFace>& faces);

// The families the page offers, in table order; a constant, whether or not the faces load.
std::vector<FontListEntry> watermark_font_list();

}  // namespace lumeto

#pragma once
// The watermark section of the edit recipe, also the `watermark` argument of the watermark check.
// Plain values, read and written through their declarations below; reading checks no range (the
// renderer brings every value into range and replaces non-finite floats by the field's default).
// `T{}` is the record with every default. The nullable `fingerprint` and `custom` are declared
// `defaulted`: absent or null gives none, and a short array form leaves them out.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.h"

namespace lumeto {

enum class WmKind : uint8_t { text, image };
enum class WmMode : uint8_t { single, tiled };
// A 3 x 3 grid in reading order: index = 3 * row + column.
enum class Anchor : uint8_t { topLeft, top, topRight, left, center, right, bottomLeft, bottom, bottomRight };
enum class Align : uint8_t { left, center, right };
enum class TilePattern : uint8_t { grid, staggered };

struct TextSpec {
  std::string content;
  std::string font = "sarabun";
  bool bold = false;
  float sizePct = 5.0f;
  std::array<uint8_t, 3> color{255, 255, 255};
  float opacity = 0.8f;
  float rotation = 0.0f;
  Align align = Align::center;
  float lineSpacing = 1.2f;
  bool shadow = true;
  bool operator==(const TextSpec&) const = default;
};

// What the logo file looked like when the user chose it; both fields are always required.
struct Fingerprint {
  uint64_t size = 0;
  uint64_t mtime = 0;  // whole seconds since the Unix epoch
  bool operator==(const Fingerprint&) const = default;
};

struct ImageSpec {
  std::string path;
  std::optional<Fingerprint> fingerprint;
  float widthPct = 20.0f;
  float opacity = 0.8f;
  float rotation = 0.0f;
  bool operator==(const ImageSpec&) const = default;
};

struct Placement {
  Anchor anchor = Anchor::bottomRight;
  float marginPct = 3.0f;
  // The mark's centre as fractions of width and height, x first; replaces `anchor` when present.
  std::optional<std::array<float, 2>> custom;
  bool operator==(const Placement&) const = default;
};

struct TileSpec {
  TilePattern pattern = TilePattern::staggered;
  float spacingPct = 45.0f;
  float opacity = 0.22f;    // replaces the mark's own opacity while tiled
  float rotation = -30.0f;  // replaces the mark's own rotation while tiled
  bool operator==(const TileSpec&) const = default;
};

struct WatermarkOptions {
  bool enabled = false;
  WmKind kind = WmKind::text;
  TextSpec text;
  ImageSpec image;
  Placement place;
  WmMode mode = WmMode::single;
  TileSpec tile;
  bool operator==(const WatermarkOptions&) const = default;
};

inline TextSpec default_text_spec() { return TextSpec{}; }

}  // namespace lumeto

namespace lumeto::json {

template <>
struct EnumNames<WmKind> {
  static constexpr std::string_view name = "WmKind";
  static constexpr std::array<std::string_view, 2> names{"text", "image"};
};
template <>
struct EnumNames<WmMode> {
  static constexpr std::string_view name = "WmMode";
  static constexpr std::array<std::string_view, 2> names{"single", "tiled"};
};
template <>
struct EnumNames<Anchor> {
  static constexpr std::string_view name = "Anchor";
  static constexpr std::array<std::string_view, 9> names{"topLeft", "top",        "topRight", "left",       "center",
                                                         "right",   "bottomLeft", "bottom",   "bottomRight"};
};
template <>
struct EnumNames<Align> {
  static constexpr std::string_view name = "Align";
  static constexpr std::array<std::string_view, 3> names{"left", "center", "right"};
};
template <>
struct EnumNames<TilePattern> {
  static constexpr std::string_view name = "TilePattern";
  static constexpr std::array<std::string_view, 2> names{"grid", "staggered"};
};

template <>
struct Record<TextSpec> {
  static constexpr std::string_view name = "TextSpec";
  static constexpr auto fields = std::make_tuple(
      defaulted("content", &TextSpec::content), defaulted("font", &TextSpec::font), defaulted("bold", &TextSpec::bold),
      defaulted("sizePct", &TextSpec::sizePct), defaulted("color", &TextSpec::color),
      defaulted("opacity", &TextSpec::opacity), defaulted("rotation", &TextSpec::rotation),
      defaulted("align", &TextSpec::align), defaulted("lineSpacing", &TextSpec::lineSpacing),
      defaulted("shadow", &TextSpec::shadow));
};
template <>
struct Record<Fingerprint> {
  static constexpr std::string_view name = "Fingerprint";
  static constexpr auto fields = std::make_tuple(required("size", &Fingerprint::size),
                                                 required("mtime", &Fingerprint::mtime));
};
template <>
struct Record<ImageSpec> {
  static constexpr std::string_view name = "ImageSpec";
  static constexpr auto fields = std::make_tuple(
      defaulted("path", &ImageSpec::path), defaulted("fingerprint", &ImageSpec::fingerprint),
      defaulted("widthPct", &ImageSpec::widthPct), defaulted("opacity", &ImageSpec::opacity),
      defaulted("rotation", &ImageSpec::rotation));
};
template <>
struct Record<Placement> {
  static constexpr std::string_view name = "Placement";
  static constexpr auto fields = std::make_tuple(defaulted("anchor", &Placement::anchor),
                                                 defaulted("marginPct", &Placement::marginPct),
                                                 defaulted("custom", &Placement::custom));
};
template <>
struct Record<TileSpec> {
  static constexpr std::string_view name = "TileSpec";
  static constexpr auto fields = std::make_tuple(
      defaulted("pattern", &TileSpec::pattern), defaulted("spacingPct", &TileSpec::spacingPct),
      defaulted("opacity", &TileSpec::opacity), defaulted("rotation", &TileSpec::rotation));
};
template <>
struct Record<WatermarkOptions> {
  static constexpr std::string_view name = "WatermarkOptions";
  static constexpr auto fields = std::make_tuple(
      defaulted("enabled", &WatermarkOptions::enabled), defaulted("kind", &WatermarkOptions::kind),
      defaulted("text", &WatermarkOptions::text), defaulted("image", &WatermarkOptions::image),
      defaulted("place", &WatermarkOptions::place), defaulted("mode", &WatermarkOptions::mode),
      defaulted("tile", &WatermarkOptions::tile));
};

// Read and written in watermark_options.cpp only: callers use the one instantiation there.
extern template struct Codec<WatermarkOptions>;

}  // namespace lumeto::json

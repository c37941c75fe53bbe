#pragma once
// The answers of the watermark commands: a logo's facts, the issues of a watermark check and the
// list of fonts. Plain values; any thread.
// Each record is written once as compact JSON with every key in this order (an absent optional as
// null, a non-finite float as null); none is read back by the program.
#include <cstdint>
#include <string>

#include "core/json/record.h"
#include "core/records/watermark_options.h"

namespace lumeto {

// watermark_logo_info; the fingerprint is what the page copies into the recipe's ImageSpec.
struct LogoInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  bool hasAlpha = false;
  Fingerprint fingerprint;  // 0 where the size or time cannot be read
  bool operator==(const LogoInfo&) const = default;
};

// What a watermark check found; each code says what its issue's detail holds.
enum class WatermarkIssueCode : uint8_t {
  fontError,         // the fonts' load error
  unsupportedGlyph,  // up to 12 of the text's characters that no face can draw
  textEmpty,         // nothing
  logoMissing,       // nothing, or the logo path
  logoUnreadable,    // the logo's load error
  logoChanged,       // the logo path
};

// One element of watermark_check's answer.
struct WatermarkIssue {
  WatermarkIssueCode code = WatermarkIssueCode::fontError;
  bool blocking = false;
  std::string detail;
  bool operator==(const WatermarkIssue&) const = default;
};

// One element of watermark_fonts' answer.
struct FontListEntry {
  std::string id;
  std::string name;
  bool thai = false;
  bool operator==(const FontListEntry&) const = default;
};

}  // namespace lumeto

namespace lumeto::json {

template <>
struct Record<LogoInfo> {
  static constexpr std::string_view name = "LogoInfo";
  static constexpr auto fields = std::make_tuple(
      required("width", &LogoInfo::width), required("height", &LogoInfo::height),
      required("hasAlpha", &LogoInfo::hasAlpha), required("fingerprint", &LogoInfo::fingerprint));
};
template <>
struct EnumNames<WatermarkIssueCode> {
  static constexpr std::string_view name = "WatermarkIssueCode";
  static constexpr std::array<std::string_view, 6> names{"fontError",   "unsupportedGlyph", "textEmpty",
                                                         "logoMissing", "logoUnreadable",   "logoChanged"};
};
template <>
struct Record<WatermarkIssue> {
  static constexpr std::string_view name = "WatermarkIssue";
  static constexpr auto fields = std::make_tuple(required("code", &WatermarkIssue::code),
                                                 required("blocking", &WatermarkIssue::blocking),
                                                 required("detail", &WatermarkIssue::detail));
};
template <>
struct Record<FontListEntry> {
  static constexpr std::string_view name = "FontListEntry";
  static constexpr auto fields = std::make_tuple(required("id", &FontListEntry::id),
                                                 required("name", &FontListEntry::name),
                                                 required("thai", &FontListEntry::thai));
};

}  // namespace lumeto::json

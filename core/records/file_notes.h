#pragma once
// The notes a picture's pipeline run can carry out to the page, on an export's ItemOutcome and on
// an edited preview alike: why the saved-mask step or auto-centring fell back. The JSON words below
// are the only text of each note; the page switches on them. Plain values; any thread.
#include <array>
#include <cstdint>
#include <string_view>

#include "core/json/record.h"

namespace lumeto {

// The saved-mask step was on but used no mask: none stored, one sealed for other pixels or
// another size, or one that cannot be read.
enum class RefineNote : uint8_t { missing, stale, invalid };

// Auto-centring framed the whole picture: it has no alpha channel or no background pixel
// (whole_image), or no object stood out of its background (no_object).
enum class AutoCenterNote : uint8_t { whole_image, no_object };

}  // namespace lumeto

namespace lumeto::json {

template <>
struct EnumNames<RefineNote> {
  static constexpr std::string_view name = "RefineNote";
  static constexpr std::array<std::string_view, 3> names{"refine-missing", "refine-stale", "refine-invalid"};
};
template <>
struct EnumNames<AutoCenterNote> {
  static constexpr std::string_view name = "AutoCenterNote";
  static constexpr std::array<std::string_view, 2> names{"ac-whole-image", "ac-no-object"};
};

}  // namespace lumeto::json

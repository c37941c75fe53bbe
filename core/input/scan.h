#pragma once
// The input scan: turns the files and folders a user dropped or picked into probed pictures and
// refused inputs with their reasons. Reads only through the FileSystem and probe_image (headers,
// never pixels); keeps nothing between calls, so any thread may run any number of scans.
//
// Folders are walked depth-first with an explicit stack (pictures of a folder first, in natural
// name order, then each sub-folder complete before the next). Names starting with "." and files
// with other extensions are skipped silently inside folders; a path given twice is kept once.
#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/fs.h"
#include "core/json/record.h"
#include "core/codec/probe.h"

namespace lumeto {

using InputItem = ProbeInfo;

struct RejectedInput {
  std::string path;  // path text (invalid UTF-8 replaced by U+FFFD)
  std::string name;  // final component as text; empty when there is none
  std::string reason;

  bool operator==(const RejectedInput&) const = default;
};

struct ScanResult {
  std::vector<InputItem> items;
  std::vector<RejectedInput> rejected;

  bool operator==(const ScanResult&) const = default;
};

// Never fails: every problem is one RejectedInput.
ScanResult collect_inputs(const FileSystem& fs, const std::vector<std::string>& paths, bool recursive);

// jpg, jpeg, png or webp in any ASCII letter case, after the last dot of the file name (a name
// whose only dot is its first character has no extension).
bool is_supported_extension(std::string_view path);

// Natural order: full Unicode lower-casing, then ASCII digit runs compared by value (any length,
// leading zeros ignored), everything else by code point.
std::strong_ordering natural_name_cmp(std::string_view a, std::string_view b);
// By the final components' natural order; true only when a sorts strictly before b.
bool compare_inputs_by_name(std::string_view a, std::string_view b);

RejectedInput make_rejection(std::string_view path, std::string reason);

}  // namespace lumeto

namespace lumeto::json {

template <>
struct Record<RejectedInput> {
  static constexpr std::string_view name = "RejectedInput";
  static constexpr auto fields = std::make_tuple(required("path", &RejectedInput::path),
                                                 required("name", &RejectedInput::name),
                                                 required("reason", &RejectedInput::reason));
};
template <>
struct Record<ScanResult> {
  static constexpr std::string_view name = "ScanResult";
  static constexpr auto fields = std::make_tuple(required("items", &ScanResult::items),
                                                 required("rejected", &ScanResult::rejected));
};

}  // namespace lumeto::json

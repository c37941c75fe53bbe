#pragma once
// The answers of the mask refining commands: which pictures have a saved mask, the view that opens
// the editor and the figures of a committed or imported mask. Plain values; any thread.
// Each record is written once as compact JSON with every key in this order (an absent optional as
// null, a non-finite float as null); none is read back by the program.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.h"

namespace lumeto {

// One element of refine_status' answer.
struct RefineMaskEntry {
  std::string path;
  bool hasMask = false;
  bool operator==(const RefineMaskEntry&) const = default;
};

// refine_open.
struct RefineView {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t proxyW = 0;
  uint32_t proxyH = 0;
  std::string image;                // data URL of the proxy picture
  std::optional<std::string> base;  // data URL of the starting mask at the proxy's size
  bool stale = false;
  std::optional<json::Value> ops;  // the saved edit list as a generic value (keys ascending)
  bool operator==(const RefineView&) const = default;
};

// refine_commit, refine_import_mask.
struct MaskStats {
  uint32_t width = 0;
  uint32_t height = 0;
  float removedPct = 0;  // values 0, in percent
  float keptPct = 0;     // values 255, in percent
  bool operator==(const MaskStats&) const = default;
};

}  // namespace lumeto

namespace lumeto::json {

template <>
struct Record<RefineMaskEntry> {
  static constexpr std::string_view name = "RefineMaskEntry";
  static constexpr auto fields = std::make_tuple(required("path", &RefineMaskEntry::path),
                                                 required("hasMask", &RefineMaskEntry::hasMask));
};
template <>
struct Record<RefineView> {
  static constexpr std::string_view name = "RefineView";
  static constexpr auto fields = std::make_tuple(
      required("width", &RefineView::width), required("height", &RefineView::height),
      required("proxyW", &RefineView::proxyW), required("proxyH", &RefineView::proxyH),
      required("image", &RefineView::image), optional("base", &RefineView::base), required("stale", &RefineView::stale),
      optional("ops", &RefineView::ops));
};
template <>
struct Record<MaskStats> {
  static constexpr std::string_view name = "MaskStats";
  static constexpr auto fields = std::make_tuple(
      required("width", &MaskStats::width), required("height", &MaskStats::height),
      required("removedPct", &MaskStats::removedPct), required("keptPct", &MaskStats::keptPct));
};

}  // namespace lumeto::json

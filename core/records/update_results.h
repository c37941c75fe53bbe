#pragma once
// The answers of the update commands: the updater's settings and the update on offer.
// Plain values; any thread.
// Each record is written once as compact JSON with every key in this order (an absent optional as
// null, a non-finite float as null); none is read back by the program. Values that name the program
// (its version, the platform) are filled in by the shell.
#include <cstdint>
#include <string>

#include "core/json/record.h"

namespace lumeto {

// update_status.
struct UpdateStatus {
  bool configured = false;
  std::string channel;
  std::string currentVersion;
  bool operator==(const UpdateStatus&) const = default;
};

// update_check when an update is offered.
struct UpdateInfo {
  std::string version;
  std::string channel;
  uint64_t size = 0;
  std::string notesEn;  // empty, never null, without notes
  std::string notesTh;
  bool operator==(const UpdateInfo&) const = default;
};

}  // namespace lumeto

namespace lumeto::json {

template <>
struct Record<UpdateStatus> {
  static constexpr std::string_view name = "UpdateStatus";
  static constexpr auto fields = std::make_tuple(required("configured", &UpdateStatus::configured),
                                                 required("channel", &UpdateStatus::channel),
                                                 required("currentVersion", &UpdateStatus::currentVersion));
};
template <>
struct Record<UpdateInfo> {
  static constexpr std::string_view name = "UpdateInfo";
  static constexpr auto fields = std::make_tuple(
      required("version", &UpdateInfo::version), required("channel", &UpdateInfo::channel),
      required("size", &UpdateInfo::size), required("notesEn", &UpdateInfo::notesEn),
      required("notesTh", &UpdateInfo::notesTh));
};

}  // namespace lumeto::json

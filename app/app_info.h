#pragma once
// The program's fixed identity, kept in one place: name, identifier, version and the platform it
// reports to the page, to the update feed and in bug reports.
#include <string_view>

namespace lumeto::app_info {

inline constexpr std::string_view kProductName = "RW Lumeto";
inline constexpr std::string_view kIdentifier = "com.rwbrightel.lumeto";
inline constexpr std::string_view kVersion = "0.1.0";

// The real platform this build runs on.
std::string_view os();        // "linux"
std::string_view arch();      // "x86_64"
std::string_view platform();  // "linux-x86_64"

}  // namespace lumeto::app_info

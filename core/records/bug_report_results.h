#pragma once
// The bug-report dialog's settings (bug_report_config) and the character tests of the report's
// fields. Pure functions; any thread.
// Each record is written once as compact JSON with every key in this order (an absent optional as
// null, a non-finite float as null); none is read back by the program.
#include <string>
#include <string_view>

#include "core/json/record.h"

namespace lumeto {

// bug_report_config.
struct BugReportConfig {
  bool endpoint = true;
  std::string supportEmail;
  bool operator==(const BugReportConfig&) const = default;
};

// Character tests of the bug report. True when a byte is none of A-Z a-z 0-9 + - . / = _.
bool has_non_token_byte(std::string_view text);
// True when a character is none of A-Z a-z 0-9 - . _ (every non-ASCII character counts).
bool has_non_id_char(std::string_view text);

}  // namespace lumeto

namespace lumeto::json {

template <>
struct Record<BugReportConfig> {
  static constexpr std::string_view name = "BugReportConfig";
  static constexpr auto fields = std::make_tuple(required("endpoint", &BugReportConfig::endpoint),
                                                 required("supportEmail", &BugReportConfig::supportEmail));
};

}  // namespace lumeto::json

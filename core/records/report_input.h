#pragma once
// What the user typed into the bug-report dialog (`input` of bug_report_preview). Read as given: the
// report builder trims, redacts and cuts the texts and refuses a blank description.
#include <string>

#include "core/json/record.h"

namespace lumeto {

struct ReportInput {
  std::string description;  // required
  std::string steps;
  bool includeDiagnostics = false;
  std::string lang;  // exactly "th" selects Thai; anything else English
  bool operator==(const ReportInput&) const = default;
};

}  // namespace lumeto

namespace lumeto::json {

template <>
struct Record<ReportInput> {
  static constexpr std::string_view name = "ReportInput";
  static constexpr auto fields = std::make_tuple(
      required("description", &ReportInput::description), defaulted("steps", &ReportInput::steps),
      defaulted("includeDiagnostics", &ReportInput::includeDiagnostics), defaulted("lang", &ReportInput::lang));
};

// Read and written in report_input.cpp only: callers use the one instantiation there.
extern template struct Codec<ReportInput>;

}  // namespace lumeto::json

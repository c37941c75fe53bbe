#pragma once
// The answer of ai_status. Plain value; any thread.
// Each record is written once as compact JSON with every key in this order (an absent optional as
// null, a non-finite float as null); none is read back by the program.
#include <optional>
#include <string>

#include "core/json/record.h"

namespace lumeto {

// ai_status: fixed facts of the built-in engine plus two live readings.
struct AiStatus {
  bool devBuild = false;
  std::string engine = "mediapipe-person";
  bool personOnly = true;
  bool available = true;
  std::optional<std::string> reason;
  std::string notice = "Person photos only. Model: Google MediaPipe Selfie Segmentation (Apache-2.0).";
  bool modelLoaded = false;
  std::string provider = "CPU (built-in)";
  std::optional<std::string> modelPath;
  bool jobRunning = false;
  bool operator==(const AiStatus&) const = default;
};

}  // namespace lumeto

namespace lumeto::json {

template <>
struct Record<AiStatus> {
  static constexpr std::string_view name = "AiStatus";
  static constexpr auto fields = std::make_tuple(
      required("devBuild", &AiStatus::devBuild), required("engine", &AiStatus::engine),
      required("personOnly", &AiStatus::personOnly), required("available", &AiStatus::available),
      optional("reason", &AiStatus::reason), required("notice", &AiStatus::notice),
      required("modelLoaded", &AiStatus::modelLoaded), required("provider", &AiStatus::provider),
      optional("modelPath", &AiStatus::modelPath), required("jobRunning", &AiStatus::jobRunning));
};

}  // namespace lumeto::json

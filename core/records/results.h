#pragma once
// The records that commands answer, each written once as compact JSON with every key in this order
// (an absent optional as null, a non-finite float as null). None is read back by the program.
// Values that name the program (its version, the platform) are filled in by the shell.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.h"
#include "core/records/watermark_options.h"

namespace lumeto {

// get_preview, preview_resize.
struct PreviewImage {
  std::string dataUrl;
  uint32_t srcWidth = 0;
  uint32_t srcHeight = 0;
  uint32_t outWidth = 0;  // the output the preview stands for, before it is scaled to maxEdge
  uint32_t outHeight = 0;
  bool operator==(const PreviewImage&) const = default;
};

// preview_edit.
struct PreviewEditResult {
  std::string dataUrl;
  uint32_t srcWidth = 0;
  uint32_t srcHeight = 0;
  uint32_t outWidth = 0;
  uint32_t outHeight = 0;
  uint64_t originalBytes = 0;
  uint64_t encodedBytes = 0;
  std::string format;  // "jpg", "png" or "webp"
  std::optional<uint8_t> qualityUsed;
  bool targetMissed = false;
  // Left, top, width, height of the drawn mark as fractions of the preview; none without a mark.
  std::optional<std::array<float, 4>> wmBox;
  std::optional<std::string> refineNote;
  std::optional<std::string> autocenterNote;
  bool operator==(const PreviewEditResult&) const = default;
};

// estimate_batch.
struct BatchEstimate {
  uint64_t sampled = 0;
  uint64_t files = 0;
  uint64_t inputBytes = 0;
  uint64_t estimatedBytes = 0;
  uint64_t missedInSample = 0;
  bool operator==(const BatchEstimate&) const = default;
};

// process_memory.
struct ProcessMemory {
  std::optional<uint64_t> rssBytes;  // none when the system does not report it
  uint64_t budgetInUse = 0;
  uint64_t budgetTotal = 0;
  bool operator==(const ProcessMemory&) const = default;
};

// watermark_logo_info; the fingerprint is what the page copies into the recipe's ImageSpec.
struct LogoInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  bool hasAlpha = false;
  Fingerprint fingerprint;  // 0 where the size or time cannot be read
  bool operator==(const LogoInfo&) const = default;
};

// One element of watermark_check's answer.
struct WatermarkIssue {
  std::string code;  // fontError, unsupportedGlyph, textEmpty, logoMissing, logoUnreadable, logoChanged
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

// bug_report_config.
struct BugReportConfig {
  bool endpoint = true;
  std::string supportEmail;
  bool operator==(const BugReportConfig&) const = default;
};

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

// Character tests of the bug report. True when a byte is none of A-Z a-z 0-9 + - . / = _.
bool has_non_token_byte(std::string_view text);
// True when a character is none of A-Z a-z 0-9 - . _ (every non-ASCII character counts).
bool has_non_id_char(std::string_view text);

}  // namespace lumeto

namespace lumeto::json {

template <> struct Record<PreviewImage> {
  static constexpr std::string_view name = "PreviewImage";
  static constexpr auto fields = std::make_tuple(
      required("dataUrl", &PreviewImage::dataUrl), required("srcWidth", &PreviewImage::srcWidth),
      required("srcHeight", &PreviewImage::srcHeight), required("outWidth", &PreviewImage::outWidth),
      required("outHeight", &PreviewImage::outHeight));
};
template <> struct Record<PreviewEditResult> {
  static constexpr std::string_view name = "PreviewEditResult";
  static constexpr auto fields = std::make_tuple(
      required("dataUrl", &PreviewEditResult::dataUrl), required("srcWidth", &PreviewEditResult::srcWidth),
      required("srcHeight", &PreviewEditResult::srcHeight), required("outWidth", &PreviewEditResult::outWidth),
      required("outHeight", &PreviewEditResult::outHeight),
      required("originalBytes", &PreviewEditResult::originalBytes),
      required("encodedBytes", &PreviewEditResult::encodedBytes), required("format", &PreviewEditResult::format),
      optional("qualityUsed", &PreviewEditResult::qualityUsed),
      required("targetMissed", &PreviewEditResult::targetMissed), optional("wmBox", &PreviewEditResult::wmBox),
      optional("refineNote", &PreviewEditResult::refineNote),
      optional("autocenterNote", &PreviewEditResult::autocenterNote));
};
template <> struct Record<BatchEstimate> {
  static constexpr std::string_view name = "BatchEstimate";
  static constexpr auto fields = std::make_tuple(
      required("sampled", &BatchEstimate::sampled), required("files", &BatchEstimate::files),
      required("inputBytes", &BatchEstimate::inputBytes), required("estimatedBytes", &BatchEstimate::estimatedBytes),
      required("missedInSample", &BatchEstimate::missedInSample));
};
template <> struct Record<ProcessMemory> {
  static constexpr std::string_view name = "ProcessMemory";
  static constexpr auto fields = std::make_tuple(optional("rssBytes", &ProcessMemory::rssBytes),
                                                 required("budgetInUse", &ProcessMemory::budgetInUse),
                                                 required("budgetTotal", &ProcessMemory::budgetTotal));
};
template <> struct Record<LogoInfo> {
  static constexpr std::string_view name = "LogoInfo";
  static constexpr auto fields =
      std::make_tuple(required("width", &LogoInfo::width), required("height", &LogoInfo::height),
                      required("hasAlpha", &LogoInfo::hasAlpha), required("fingerprint", &LogoInfo::fingerprint));
};
template <> struct Record<WatermarkIssue> {
  static constexpr std::string_view name = "WatermarkIssue";
  static constexpr auto fields =
      std::make_tuple(required("code", &WatermarkIssue::code), required("blocking", &WatermarkIssue::blocking),
                      required("detail", &WatermarkIssue::detail));
};
template <> struct Record<FontListEntry> {
  static constexpr std::string_view name = "FontListEntry";
  static constexpr auto fields = std::make_tuple(
      required("id", &FontListEntry::id), required("name", &FontListEntry::name),
      required("thai", &FontListEntry::thai));
};
template <> struct Record<RefineMaskEntry> {
  static constexpr std::string_view name = "RefineMaskEntry";
  static constexpr auto fields =
      std::make_tuple(required("path", &RefineMaskEntry::path), required("hasMask", &RefineMaskEntry::hasMask));
};
template <> struct Record<RefineView> {
  static constexpr std::string_view name = "RefineView";
  static constexpr auto fields = std::make_tuple(
      required("width", &RefineView::width), required("height", &RefineView::height),
      required("proxyW", &RefineView::proxyW), required("proxyH", &RefineView::proxyH),
      required("image", &RefineView::image), optional("base", &RefineView::base), required("stale", &RefineView::stale),
      optional("ops", &RefineView::ops));
};
template <> struct Record<MaskStats> {
  static constexpr std::string_view name = "MaskStats";
  static constexpr auto fields =
      std::make_tuple(required("width", &MaskStats::width), required("height", &MaskStats::height),
                      required("removedPct", &MaskStats::removedPct), required("keptPct", &MaskStats::keptPct));
};
template <> struct Record<UpdateStatus> {
  static constexpr std::string_view name = "UpdateStatus";
  static constexpr auto fields = std::make_tuple(required("configured", &UpdateStatus::configured),
                                                 required("channel", &UpdateStatus::channel),
                                                 required("currentVersion", &UpdateStatus::currentVersion));
};
template <> struct Record<UpdateInfo> {
  static constexpr std::string_view name = "UpdateInfo";
  static constexpr auto fields = std::make_tuple(
      required("version", &UpdateInfo::version), required("channel", &UpdateInfo::channel),
      required("size", &UpdateInfo::size), required("notesEn", &UpdateInfo::notesEn),
      required("notesTh", &UpdateInfo::notesTh));
};
template <> struct Record<BugReportConfig> {
  static constexpr std::string_view name = "BugReportConfig";
  static constexpr auto fields = std::make_tuple(required("endpoint", &BugReportConfig::endpoint),
                                                 required("supportEmail", &BugReportConfig::supportEmail));
};
template <> struct Record<AiStatus> {
  static constexpr std::string_view name = "AiStatus";
  static constexpr auto fields = std::make_tuple(
      required("devBuild", &AiStatus::devBuild), required("engine", &AiStatus::engine),
      required("personOnly", &AiStatus::personOnly), required("available", &AiStatus::available),
      optional("reason", &AiStatus::reason), required("notice", &AiStatus::notice),
      required("modelLoaded", &AiStatus::modelLoaded), required("provider", &AiStatus::provider),
      optional("modelPath", &AiStatus::modelPath), required("jobRunning", &AiStatus::jobRunning));
};

}  // namespace lumeto::json

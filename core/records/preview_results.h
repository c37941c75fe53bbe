#pragma once
// The answers of the preview commands (get_preview, preview_resize, preview_edit), of the batch
// estimate and of the memory reading. Plain values; any thread.
// Each record is written once as compact JSON with every key in this order (an absent optional as
// null, a non-finite float as null); none is read back by the program.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.h"
#include "core/records/file_notes.h"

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
  std::optional<RefineNote> refineNote;
  std::optional<AutoCenterNote> autocenterNote;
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

}  // namespace lumeto

namespace lumeto::json {

template <>
struct Record<PreviewImage> {
  static constexpr std::string_view name = "PreviewImage";
  static constexpr auto fields = std::make_tuple(
      required("dataUrl", &PreviewImage::dataUrl), required("srcWidth", &PreviewImage::srcWidth),
      required("srcHeight", &PreviewImage::srcHeight), required("outWidth", &PreviewImage::outWidth),
      required("outHeight", &PreviewImage::outHeight));
};
template <>
struct Record<PreviewEditResult> {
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
template <>
struct Record<BatchEstimate> {
  static constexpr std::string_view name = "BatchEstimate";
  static constexpr auto fields = std::make_tuple(
      required("sampled", &BatchEstimate::sampled), required("files", &BatchEstimate::files),
      required("inputBytes", &BatchEstimate::inputBytes), required("estimatedBytes", &BatchEstimate::estimatedBytes),
      required("missedInSample", &BatchEstimate::missedInSample));
};
template <>
struct Record<ProcessMemory> {
  static constexpr std::string_view name = "ProcessMemory";
  static constexpr auto fields = std::make_tuple(optional("rssBytes", &ProcessMemory::rssBytes),
                                                 required("budgetInUse", &ProcessMemory::budgetInUse),
                                                 required("budgetTotal", &ProcessMemory::budgetTotal));
};

}  // namespace lumeto::json

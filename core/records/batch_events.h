#pragma once
// What an export and a background-removal job tell the page: the steps of an export (BatchEvent,
// tagged by "type"), one file's outcome, a job's totals, and the payloads of the four events
// "lumeto-batch", "lumeto-batch-done", "lumeto-ai" and "lumeto-ai-done". Written compact, every key
// always present (an absent optional as null); the program never reads them back. The engine fills
// these values on its worker threads; each payload is written by the thread that holds it.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/json/record.h"
#include "core/records/file_notes.h"

namespace lumeto {

struct ItemOutcome {
  uint64_t index = 0;  // position in the job's list of inputs
  std::string input;
  bool ok = false;
  std::optional<std::string> output;  // only when ok
  std::optional<std::string> error;   // only when not ok
  std::optional<CoreErrorKind> errorKind;
  uint32_t inWidth = 0;  // 0 when the file failed before its size was known
  uint32_t inHeight = 0;
  uint64_t inBytes = 0;
  uint32_t outWidth = 0;
  uint32_t outHeight = 0;
  uint64_t outBytes = 0;
  bool renamed = false;
  std::optional<uint8_t> qualityUsed;  // JPEG outputs only
  bool targetMissed = false;
  std::optional<RefineNote> refineNote;
  std::optional<AutoCenterNote> autocenterNote;
  uint64_t elapsedMs = 0;
  bool operator==(const ItemOutcome&) const = default;
};

struct BatchSummary {
  uint64_t total = 0;
  uint64_t succeeded = 0;
  uint64_t failed = 0;
  uint64_t skipped = 0;  // never finished: total - succeeded - failed
  uint64_t aborted = 0;  // started and abandoned on cancel; also counted in skipped
  bool cancelled = false;
  uint64_t elapsedMs = 0;
  uint64_t inputBytes = 0;   // written files only
  uint64_t outputBytes = 0;  // written files only
  uint64_t refineMissing = 0;
  uint64_t autocenterWhole = 0;
  std::vector<ItemOutcome> failures;  // ascending index
  bool operator==(const BatchSummary&) const = default;
};

struct BatchStarted {
  uint64_t total = 0;
  bool operator==(const BatchStarted&) const = default;
};
struct ItemStarted {
  uint64_t index = 0;
  std::string input;
  bool operator==(const ItemStarted&) const = default;
};
struct ItemFinished {
  ItemOutcome outcome;
  bool operator==(const ItemFinished&) const = default;
};
using BatchEvent = std::variant<BatchStarted, ItemStarted, ItemFinished>;  // tagged by "type"

struct BatchProgressPayload {
  uint64_t jobId = 0;
  BatchEvent event;
  bool operator==(const BatchProgressPayload&) const = default;
};

struct BatchDonePayload {
  uint64_t jobId = 0;
  BatchSummary summary;
  std::optional<std::string> reportPath;  // none when the report could not be written
  bool operator==(const BatchDonePayload&) const = default;
};

// A background-removal job's events: "loading" once when the model must be loaded first, then
// "start" and "end" for each picture.
enum class AiPhase : uint8_t { loading, start, end };

// How one picture of a background-removal job ended.
enum class BackgroundOutcome : uint8_t { done, has_mask, skipped_alpha, failed, cancelled };

struct AiProgressPayload {
  uint64_t jobId = 0;
  AiPhase phase = AiPhase::loading;
  uint64_t index = 0;  // from 1; 0 for "loading"
  uint64_t total = 0;
  std::string path;
  std::optional<BackgroundOutcome> status;  // "end" only
  std::optional<std::string> message;       // "end" with "failed" only
  float removedPct = 0;
  float keptPct = 0;
  double seconds = 0;
  bool operator==(const AiProgressPayload&) const = default;
};

struct AiDonePayload {
  uint64_t jobId = 0;
  uint64_t total = 0;
  uint64_t done = 0;
  uint64_t skippedAlpha = 0;
  uint64_t hasMask = 0;
  uint64_t failed = 0;
  bool cancelled = false;
  std::optional<std::string> error;  // the model's load failure
  double seconds = 0;
  bool operator==(const AiDonePayload&) const = default;
};

}  // namespace lumeto

namespace lumeto::json {

template <>
struct EnumNames<CoreErrorKind> {
  static constexpr std::string_view name = "CoreErrorKind";
  static constexpr std::array<std::string_view, 7> names{
      "io", "unsupported", "corrupt", "tooLarge", "invalidOptions", "cancelled", "internal"};
};
template <>
struct EnumNames<AiPhase> {
  static constexpr std::string_view name = "AiPhase";
  static constexpr std::array<std::string_view, 3> names{"loading", "start", "end"};
};
template <>
struct EnumNames<BackgroundOutcome> {
  static constexpr std::string_view name = "BackgroundOutcome";
  static constexpr std::array<std::string_view, 5> names{"done", "has-mask", "skipped-alpha", "failed", "cancelled"};
};

template <>
struct Record<ItemOutcome> {
  static constexpr std::string_view name = "ItemOutcome";
  static constexpr auto fields = std::make_tuple(
      required("index", &ItemOutcome::index), required("input", &ItemOutcome::input), required("ok", &ItemOutcome::ok),
      optional("output", &ItemOutcome::output), optional("error", &ItemOutcome::error),
      optional("errorKind", &ItemOutcome::errorKind), required("inWidth", &ItemOutcome::inWidth),
      required("inHeight", &ItemOutcome::inHeight), required("inBytes", &ItemOutcome::inBytes),
      required("outWidth", &ItemOutcome::outWidth), required("outHeight", &ItemOutcome::outHeight),
      required("outBytes", &ItemOutcome::outBytes), required("renamed", &ItemOutcome::renamed),
      optional("qualityUsed", &ItemOutcome::qualityUsed), required("targetMissed", &ItemOutcome::targetMissed),
      optional("refineNote", &ItemOutcome::refineNote), optional("autocenterNote", &ItemOutcome::autocenterNote),
      required("elapsedMs", &ItemOutcome::elapsedMs));
};
template <>
struct Record<BatchSummary> {
  static constexpr std::string_view name = "BatchSummary";
  static constexpr auto fields = std::make_tuple(
      required("total", &BatchSummary::total), required("succeeded", &BatchSummary::succeeded),
      required("failed", &BatchSummary::failed), required("skipped", &BatchSummary::skipped),
      required("aborted", &BatchSummary::aborted), required("cancelled", &BatchSummary::cancelled),
      required("elapsedMs", &BatchSummary::elapsedMs), required("inputBytes", &BatchSummary::inputBytes),
      required("outputBytes", &BatchSummary::outputBytes), required("refineMissing", &BatchSummary::refineMissing),
      required("autocenterWhole", &BatchSummary::autocenterWhole), required("failures", &BatchSummary::failures));
};
template <>
struct Record<BatchStarted> {
  static constexpr std::string_view name = "Started";
  static constexpr auto fields = std::make_tuple(required("total", &BatchStarted::total));
};
template <>
struct Record<ItemStarted> {
  static constexpr std::string_view name = "ItemStarted";
  static constexpr auto fields = std::make_tuple(required("index", &ItemStarted::index),
                                                 required("input", &ItemStarted::input));
};
template <>
struct Record<ItemFinished> {
  static constexpr std::string_view name = "ItemFinished";
  static constexpr auto fields = std::make_tuple(required("outcome", &ItemFinished::outcome));
};
template <>
struct Tagged<BatchEvent> {
  static constexpr std::string_view name = "BatchEvent";
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 3> names{"started", "itemStarted", "itemFinished"};
};
template <>
struct Record<BatchProgressPayload> {
  static constexpr std::string_view name = "BatchProgressPayload";
  static constexpr auto fields = std::make_tuple(required("jobId", &BatchProgressPayload::jobId),
                                                 required("event", &BatchProgressPayload::event));
};
template <>
struct Record<BatchDonePayload> {
  static constexpr std::string_view name = "BatchDonePayload";
  static constexpr auto fields = std::make_tuple(required("jobId", &BatchDonePayload::jobId),
                                                 required("summary", &BatchDonePayload::summary),
                                                 optional("reportPath", &BatchDonePayload::reportPath));
};
template <>
struct Record<AiProgressPayload> {
  static constexpr std::string_view name = "AiProgressPayload";
  static constexpr auto fields = std::make_tuple(
      required("jobId", &AiProgressPayload::jobId), required("phase", &AiProgressPayload::phase),
      required("index", &AiProgressPayload::index), required("total", &AiProgressPayload::total),
      required("path", &AiProgressPayload::path), optional("status", &AiProgressPayload::status),
      optional("message", &AiProgressPayload::message), required("removedPct", &AiProgressPayload::removedPct),
      required("keptPct", &AiProgressPayload::keptPct), required("seconds", &AiProgressPayload::seconds));
};
template <>
struct Record<AiDonePayload> {
  static constexpr std::string_view name = "AiDonePayload";
  static constexpr auto fields = std::make_tuple(
      required("jobId", &AiDonePayload::jobId), required("total", &AiDonePayload::total),
      required("done", &AiDonePayload::done), required("skippedAlpha", &AiDonePayload::skippedAlpha),
      required("hasMask", &AiDonePayload::hasMask), required("failed", &AiDonePayload::failed),
      required("cancelled", &AiDonePayload::cancelled), optional("error", &AiDonePayload::error),
      required("seconds", &AiDonePayload::seconds));
};

}  // namespace lumeto::json

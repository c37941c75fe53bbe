#pragma once
// One entry of the job history and the text of the history file ("job-history.json": one JSON array
// of records, newest first). The reader is strict and all-or-nothing: a byte-order mark, text after
// the array, a repeated key or any bad record fails the whole file, with the reader's sentence and
// its position; what to do then is the history operations' matter. The writers cannot fail.
// Pure functions; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/json/record.h"

namespace lumeto {

struct JobRecord {
  uint64_t id = 0;
  uint64_t startedAt = 0;   // Unix seconds; 0 for a clock before 1970
  uint64_t finishedAt = 0;  // Unix seconds, after the report was written
  uint64_t total = 0;
  uint64_t succeeded = 0;
  uint64_t failed = 0;
  uint64_t skipped = 0;
  uint64_t aborted = 0;  // absent in older files: 0
  bool cancelled = false;
  uint64_t elapsedMs = 0;
  uint64_t inputBytes = 0;  // absent in older files: 0
  uint64_t outputBytes = 0;
  std::string outDir;
  std::optional<std::string> reportPath;  // none when no report was written
  bool operator==(const JobRecord&) const = default;
};

// The history file's text: an array of records, nothing but white space after it.
Result<std::vector<JobRecord>, std::string> read_history(std::string_view text);
// The file's text: two-space indentation, line feeds, no line break after the closing "]".
std::string write_history_pretty(const std::vector<JobRecord>& records);

}  // namespace lumeto

namespace lumeto::json {

template <>
struct Record<JobRecord> {
  static constexpr std::string_view name = "JobRecord";
  static constexpr auto fields = std::make_tuple(
      required("id", &JobRecord::id), required("startedAt", &JobRecord::startedAt),
      required("finishedAt", &JobRecord::finishedAt), required("total", &JobRecord::total),
      required("succeeded", &JobRecord::succeeded), required("failed", &JobRecord::failed),
      required("skipped", &JobRecord::skipped), defaulted("aborted", &JobRecord::aborted),
      required("cancelled", &JobRecord::cancelled), required("elapsedMs", &JobRecord::elapsedMs),
      defaulted("inputBytes", &JobRecord::inputBytes), required("outputBytes", &JobRecord::outputBytes),
      required("outDir", &JobRecord::outDir), optional("reportPath", &JobRecord::reportPath));
};

// Read and written in job_record.cpp only: callers use the one instantiation there.
extern template struct Codec<JobRecord>;

}  // namespace lumeto::json

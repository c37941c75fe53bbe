#pragma once
// The export report: one plain-text file per export job in the folder "reports" of the data folder,
// named "job-<id>-<start seconds>.txt", written once on the job's thread when the engine returns and
// never read back. It holds the job's counts, the output options and the whole recipe as pretty
// JSON, and one entry per failed file.
//
// The file is written through a temporary beside it and a rename (replace_file), so an interrupted
// write never leaves a partial report under its name. Failures are not reported: the result is then
// none, and the history entry and the done event carry null. Any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "core/records/batch_events.h"
#include "core/records/options.h"
#include "core/records/resize_options.h"

namespace lumeto {

// What of the job the report tells besides its summary.
struct ReportedJob {
  uint64_t id = 0;
  uint64_t started_at = 0;  // Unix seconds, as the job's thread read them
  std::string out_dir;      // as the request gave it
  ResizeOptions options;
  EditOptions edit;
};

// The report's whole text.
std::string export_report_text(const ReportedJob& job, const BatchSummary& summary);

// Writes the report into `data_dir`/reports; its path as text (not valid Unicode replaced by
// U+FFFD), or none when the folder or the file could not be written.
std::optional<std::string> write_export_report(const std::string& data_dir, const ReportedJob& job,
                                               const BatchSummary& summary);

// A write killed before its rename leaves "reports/job-<id>-<start seconds>.tmp<pid>-<n>". Removes
// those whose process no longer exists, and no other file; run at start-up. Failures are ignored.
void remove_abandoned_report_temporaries(const std::string& data_dir);

}  // namespace lumeto

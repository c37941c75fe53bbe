#pragma once
// The job history: one JobRecord per finished export job in "job-history.json" of the data folder,
// newest first, at most kHistoryLimit records as the program writes it. A convenience for the page:
// no operation here reports a failure to its caller.
//
// The file only ever changes by replace_file (a temporary beside it, then a rename), so a reader
// without a lock sees the old list or the new one, complete. Appends are serialised by one
// process-wide lock from the read to the rename, so two jobs ending at once both keep their record.
// A file that exists but cannot be used is never silently replaced: its bytes are first kept aside
// as "job-history.json.bak", and when that fails the new record is dropped and the fact logged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/batch_events.h"
#include "core/records/job_record.h"

namespace lumeto {

inline constexpr size_t kHistoryLimit = 200;
// A stored file longer than this is not read: it counts as unreadable, and so is never replaced.
inline constexpr uint64_t kHistoryReadLimit = 67108864;

std::string history_path(const std::string& data_dir);
// The history file's path with its extension "json" replaced by "json.bak".
std::string history_backup_path(const std::string& history_path);

// The record of a job that ended now: the summary's counts, `out_dir` as text (not valid Unicode
// replaced by U+FFFD), the report's path or none, and the wall clock as `finishedAt`.
JobRecord make_job_record(uint64_t job_id, uint64_t started_at, std::string_view out_dir, const BatchSummary& summary,
                          std::optional<std::string> report_path);

// Puts `record` in front of the stored list and keeps the first kHistoryLimit. Failures are logged
// in `log_dir`, never reported.
void append_history(const std::string& data_dir, const std::string& log_dir, const JobRecord& record);

// The stored records in file order; empty when there is no usable file.
std::vector<JobRecord> list_history(const std::string& data_dir);

// Start-up, before the largest stored id is read: when an id repeats, the file is kept as the backup
// and the records are renumbered 1..n by ascending start time (ties by position, front first),
// staying where they are. True when a repaired list was written. Distinct ids, in any order, are
// left alone; a file that cannot be read or parsed, or whose backup cannot be written, is left
// as it is.
bool repair_history_ids(const std::string& path);

// A write killed between its temporary and the rename leaves the temporary in the data folder:
// "job-history.tmp<pid>-<n>", or "job-history.json.tmp<pid>-<n>" of the copy kept aside. Removes
// those whose process no longer exists, and no other file; run at start-up. Failures are ignored.
void remove_abandoned_history_temporaries(const std::string& data_dir);

}  // namespace lumeto

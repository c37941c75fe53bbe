/*
 * Keeps the list of finished export jobs in one JSON file, newest first, and rewrites that file
 * whole on each change. append_history reads the list, puts the new record in front, cuts the list
 * to kHistoryLimit and writes it back under a process-wide lock. Stored bytes that cannot be
 * parsed are copied to a backup before anything replaces them, and repair_history_ids makes the
 * same backup before it renumbers.
 */
#include "app/history.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <set>

#include "app/log.h"
#include "core/base/utf8.h"
#include "core/io/fs.h"
#include "core/io/replace_file.h"

namespace lumeto {

namespace {

// Held from the read to the write of an append, so two jobs that finish together cannot each write
// back a list without the other's record.
std::mutex& append_lock() {
  static std::mutex mu;
  return mu;
}

// Missing means there is no file, and an append may start a new list. Unreadable is any other read
// error: a list may exist, so it must not be overwritten.
enum class Stored : uint8_t { missing, unreadable, read };

struct StoredText {
  Stored state = Stored::missing;
  std::string bytes;
};

StoredText read_stored(const std::string& path) {
  auto bytes = read_whole_file(LocalFs(), path, kHistoryReadLimit);
  if (!bytes) return {bytes.error().kind == IoError::Kind::notFound ? Stored::missing : Stored::unreadable, {}};
  return {Stored::read, std::string(bytes->begin(), bytes->end())};
}

bool write_whole(const std::string& path, std::string_view text) {
  return replace_file(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}).ok();
}

}  // namespace

std::string history_path(const std::string& data_dir) { return data_dir + "/job-history.json"; }

// "job-history.json" gives "job-history.json.bak", and a path without that ending, such as "old",
// gives "old.json.bak".
std::string history_backup_path(const std::string& path) {
  return path.ends_with(".json") ? path + ".bak" : path + ".json.bak";
}

JobRecord make_job_record(uint64_t job_id, uint64_t started_at, std::string_view out_dir, const BatchSummary& summary,
                          std::optional<std::string> report_path) {
  JobRecord r;
  r.id = job_id;
  r.startedAt = started_at;
  // The finish time is the moment of this call, so the record has to be made when the job ends.
  r.finishedAt = unix_seconds_now();
  r.total = summary.total;
  r.succeeded = summary.succeeded;
  r.failed = summary.failed;
  r.skipped = summary.skipped;
  r.aborted = summary.aborted;
  r.cancelled = summary.cancelled;
  r.elapsedMs = summary.elapsedMs;
  r.inputBytes = summary.inputBytes;
  r.outputBytes = summary.outputBytes;
  r.outDir = utf8_sanitize(out_dir);
  r.reportPath = std::move(report_path);
  return r;
}

// A missing, unreadable or damaged history gives an empty list, and the caller cannot tell these
// apart.
std::vector<JobRecord> list_history(const std::string& data_dir) {
  StoredText stored = read_stored(history_path(data_dir));
  if (stored.state != Stored::read) return {};
  auto records = read_history(stored.bytes);
  return records ? std::move(records).value() : std::vector<JobRecord>{};
}

void append_history(const std::string& data_dir, const std::string& log_dir, const JobRecord& record) {
  const std::string path = history_path(data_dir);
  std::lock_guard lock(append_lock());
  StoredText stored = read_stored(path);
  std::vector<JobRecord> records;
  if (stored.state == Stored::unreadable) {
    append_log(log_dir, "WARN", "job history cannot be read; job " + std::to_string(record.id) + " not recorded");
    return;
  }
  if (stored.state == Stored::read) {
    auto parsed = read_history(stored.bytes);
    if (parsed) {
      // If parsing fails but the backup succeeds, records stays empty and the new list starts with
      // this job alone.
      records = std::move(parsed).value();
    } else if (!write_whole(history_backup_path(path), stored.bytes)) {
      append_log(log_dir, "WARN",
                 "job history is damaged and cannot be kept aside; job " + std::to_string(record.id) + " not recorded");
      return;
    }
  }
  // New records go in front, so the resize drops the oldest ones from the end.
  records.insert(records.begin(), record);
  if (records.size() > kHistoryLimit) records.resize(kHistoryLimit);
  write_whole(path, write_history_pretty(records));
}

// Gives each record its own id when some repeat. Returns true only if the renumbered list was
// written; a list without repeats is left untouched.
bool repair_history_ids(const std::string& path) {
  StoredText stored = read_stored(path);
  if (stored.state != Stored::read) return false;
  auto parsed = read_history(stored.bytes);
  if (!parsed) return false;
  std::vector<JobRecord>& records = parsed.value();
  std::set<uint64_t> seen;
  const bool repeats = std::any_of(records.begin(), records.end(),
                                   [&](const JobRecord& r) { return !seen.insert(r.id).second; });
  if (!repeats) return false;
  // The old list must survive whatever happens to the write below.
  if (!write_whole(history_backup_path(path), stored.bytes)) return false;
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Sorts positions, not records, so the list keeps its order while ids run from 1 for the
  // earliest start. Starts 300, 100, 200 give the order 1, 2, 0 and thus the ids 3, 1, 2. Equal
  // starts are numbered in list order.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return records[a].startedAt < records[b].startedAt; });
  for (size_t k = 0; k < order.size(); ++k) records[order[k]].id = k + 1;
  return write_whole(path, write_history_pretty(records));
}

void remove_abandoned_history_temporaries(const std::string& data_dir) {
  // Two stems are needed because the list and its backup are written through temporaries of their
  // own: job-history belongs to the list, job-history.json to the .bak file.
  remove_abandoned_temporaries(
      data_dir, [](std::string_view stem) { return stem == "job-history" || stem == "job-history.json"; });
}

}  // namespace lumeto

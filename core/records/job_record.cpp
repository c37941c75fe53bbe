/*
 * Reads and writes the history through the shared JSON codec, whose JobRecord instantiation lives
 * here.
 */
#include "core/records/job_record.h"

namespace lumeto {

Result<std::vector<JobRecord>, std::string> read_history(std::string_view text) {
  return json::read_file_text<std::vector<JobRecord>>(text);
}

std::string write_history_pretty(const std::vector<JobRecord>& records) { return json::to_json(records, true); }

}  // namespace lumeto

namespace lumeto::json {

// Matches the header's extern template; without it, users of the codec would not link.
template struct Codec<JobRecord>;

}  // namespace lumeto::json

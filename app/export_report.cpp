/*
 * Builds the text of an export job's report, writes it under the data folder and clears away
 * temporaries left by interrupted writes. write_export_report creates the folder, formats the text
 * and hands it to replace_file in one piece. The clean-up recognises reports by their name, so
 * is_report_stem and the path built in write_export_report must change together.
 */
#include "app/export_report.h"

#include "core/base/utf8.h"
#include "core/io/fs.h"
#include "core/io/replace_file.h"

namespace lumeto {

namespace {

// The kinds as the report spells them.
std::string_view reported_kind_name(CoreErrorKind kind) {
  // There is no default label, so a compiler's switch warning can point out an enumerator added
  // later. The return after the switch covers values outside the enumeration.
  switch (kind) {
    case CoreErrorKind::io: return "Io";
    case CoreErrorKind::unsupported: return "Unsupported";
    case CoreErrorKind::corrupt: return "Corrupt";
    case CoreErrorKind::tooLarge: return "TooLarge";
    case CoreErrorKind::invalidOptions: return "InvalidOptions";
    case CoreErrorKind::cancelled: return "Cancelled";
    case CoreErrorKind::internal: return "Internal";
  }
  return "Internal";
}

std::string reports_dir(const std::string& data_dir) { return data_dir + "/reports"; }

// "job-<id>-<start seconds>", the name of a report before its extension.
bool is_report_stem(std::string_view stem) {
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!stem.starts_with("job-")) return false;
  const std::string_view rest = stem.substr(4);
  // Splits at the first dash: "7-1700000000" gives 7 and 1700000000. A further dash lands in the
  // second part and fails the digit check, as does an empty part.
  const size_t dash = rest.find('-');
  return dash != std::string_view::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

}  // namespace

std::string export_report_text(const ReportedJob& job, const BatchSummary& s) {
  auto n = [](uint64_t v) { return std::to_string(v); };
  std::string t = "RW Lumeto \u2014 export report\n";
  t += "Job: " + n(job.id) + "\nStarted (unix): " + n(job.started_at) + "\n";
  t += "Output folder: " + job.out_dir + "\n";
  t += "Total: " + n(s.total) + "  Succeeded: " + n(s.succeeded) + "  Failed: " + n(s.failed) +
       "  Not processed (cancelled): " + n(s.skipped) + "  Cancelled: " + (s.cancelled ? "true" : "false") + "\n";
  t += "Elapsed: " + n(s.elapsedMs) + " ms  Output size: " + n(s.outputBytes) + " bytes\n";
  t += "\nOptions:\n" + json::to_json(job.options, true) + "\n";
  t += "\nEdit options (rename / compress):\n" + json::to_json(job.edit, true) + "\n";
  t += "\nFailures:\n";
  if (s.failures.empty()) t += "  (none)\n";
  for (const ItemOutcome& f : s.failures) {
    t += "  [" + n(f.index) + "] " + f.input + "\n      ";
    // A failure without a kind prints None and one without a text prints nothing after the colon,
    // so an entry keeps its two-line form either way.
    t += f.errorKind ? "Some(" + std::string(reported_kind_name(*f.errorKind)) + ")" : std::string("None");
    t += ": " + f.error.value_or("") + "\n";
  }
  return t;
}

std::optional<std::string> write_export_report(const std::string& data_dir, const ReportedJob& job,
                                               const BatchSummary& summary) {
  const std::string folder = reports_dir(data_dir);
  if (!create_dir_all(folder, 0777)) return std::nullopt;
  const std::string path = folder + "/job-" + std::to_string(job.id) + "-" + std::to_string(job.started_at) + ".txt";
  const std::string text = export_report_text(job, summary);
  if (!replace_file(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()})) return std::nullopt;
  // Only the returned text is sanitized. The file itself keeps the raw path, so the two differ
  // when data_dir is not valid Unicode.
  return utf8_sanitize(path);
}

void remove_abandoned_report_temporaries(const std::string& data_dir) {
  remove_abandoned_temporaries(reports_dir(data_dir), is_report_stem);
}

}  // namespace lumeto

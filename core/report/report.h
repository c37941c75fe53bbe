#pragma once
// The bug report: the one JSON text that the user reads before anything leaves the machine, and
// the redaction that clears the typed texts and the log tail of URLs, paths, e-mail addresses, ids,
// secrets, keys, picture file names and the user's own name.
//
// The document is pretty JSON (two-space indentation, keys in ascending byte order, "[]" for an
// empty array, no line break after the last brace). Everything the builder reads from outside (the
// clock, the user name, the program's identity) comes in through ReportContext, so the text is a
// function of its inputs and the log file. Building writes nothing. Pure functions; any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/records/report_input.h"

namespace lumeto {

inline constexpr size_t kReportTextChars = 4000;  // description and steps, after redaction
inline constexpr size_t kReportLogLines = 200;
inline constexpr size_t kReportLogLineChars = 400;
inline constexpr size_t kReportLogBytes = 24576;  // the tail's lines, each counted with its line feed
// The log rotates past 2 MiB; a file far beyond that is not read and gives an empty tail.
inline constexpr uint64_t kReportLogReadLimit = 67108864;
inline constexpr std::string_view kReportKind = "rw-lumeto-bug-report";
inline constexpr std::string_view kKeyPlaceholder = "<key>";

// The program and the moment a report describes.
struct ReportContext {
  uint64_t unix_secs = 0;
  std::string user_name;          // empty: no user-name pass
  std::string os;                 // "linux"
  std::string arch;               // "x86_64"
  std::string version;            // "0.1.0"
  std::string build = "release";  // "test" for builds made for testing
};

// How a bug-report step fails. The page tells the failures apart by their codes, so the spelling
// bug_report_error_code gives each is fixed: "bug_empty", "bug_invalid", "bug_save_failed",
// "bug_send_failed", "bug_mail_failed", "bug_not_configured".
enum class BugReportError : uint8_t { empty, invalid, saveFailed, sendFailed, mailFailed, notConfigured };
std::string_view bug_report_error_code(BugReportError error);

// The document text, or BugReportError::empty when the description is blank. Reads "lumeto.log" in `log_dir`
// only when the input asks for diagnostics; a missing or unreadable log gives an empty tail.
Result<std::string, BugReportError> build_bug_report(const ReportInput& input, const std::string& log_dir,
                                                     const ReportContext& context);

// The text with each token redacted (white space ends a token), and then the user's name replaced
// by "<user>" (also inside words; names of 2 bytes or less are left). The name is matched character
// by character under Unicode simple case folding, in any text: no other character, nor bytes that
// are not UTF-8, keep it from being found; ill-formed bytes stay as they are. A path broken
// by blanks folds into one "<path>" up to its last word that holds a separator; a last word without
// one ("/home/a/b c.txt" leaves "c.txt") is judged on its own, as any word is.
std::string redact_text(std::string_view text, std::string_view user_name);
// One token (no delimiter inside): itself or its replacement. In "key=value" both parts are judged.
std::string redact_token(std::string_view token);
// Each line redacted and cut to kReportLogLineChars characters.
std::vector<std::string> redact_log_lines(const std::vector<std::string>& lines, std::string_view user_name);
// The first n characters (ill-formed bytes count as one character each and are kept as they are).
std::string truncate_chars(std::string_view text, size_t n);

}  // namespace lumeto

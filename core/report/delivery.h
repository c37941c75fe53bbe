#pragma once
// Handing a bug report over: checking that a text is a report, saving it in a folder, the e-mail
// draft's "mailto:" link, and sending it to the report service over HTTPS. Each works on the report
// text exactly as the page holds it and never rebuilds it.
//
// Errors are BugReportErrors (core/report/report.h): invalid, saveFailed, sendFailed.
// Nothing is logged: a report's text is the user's. Any thread; nothing is shared between calls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/io/fs.h"
#include "core/json/value.h"
#include "core/net/https_client.h"
#include "core/report/report.h"

namespace lumeto {

inline constexpr std::string_view kReportFolderName = "RW Lumeto Bug Reports";
inline constexpr size_t kMailBodyChars = 1200;
inline constexpr uint64_t kSubmitReplyLimit = 16384;
inline constexpr long kSubmitTimeoutSecs = 20;
inline constexpr std::string_view kSubmitPath = "/v1/report";

// The parsed report when the text is a JSON object whose "kind" is the report's and whose "schema"
// is the plain integer 1; none otherwise.
std::optional<json::Value> validate_report(std::string_view text);

// Writes the text into `folder`/"RW Lumeto Bug Reports" (made with its parents) as
// "RW-Lumeto-bug-report-<unix_secs>.json", created exclusively: when that name is taken the next
// free one of "...-<unix_secs>-2.json", "-3", ... is used, so no earlier report is ever replaced.
// Answers the file's path (ill-formed bytes as U+FFFD).
Result<std::string, BugReportError> save_bug_report(const FileSystem& fs, std::string_view text,
                                                    const std::string& folder, uint64_t unix_secs);

// Every byte but A-Z a-z 0-9 - . _ ~ as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// What the draft says about the program: "RW Lumeto 0.1.0 / linux x86_64".
struct MailIdentity {
  std::string product, version, os, arch;
};

// The draft's link for a valid report: the support address, the subject and the body (the report's
// description and steps, the program, and the saved file's name; cut to kMailBodyChars characters
// before encoding).
std::string bug_report_mail_link(const json::Value& report, std::string_view saved_file, std::string_view support_email,
                                 const MailIdentity& identity);

// The reply's id when the status was 2xx and the reply is {"received": true, "id": "<1..40 of
// A-Z a-z 0-9 - . _>"}; none otherwise.
std::optional<std::string> parse_submit_reply(bool status_ok, const std::optional<json::Value>& reply);

// POSTs the text to `url` as application/json within kSubmitTimeoutSecs and answers the service's
// reference id, or BugReportError::sendFailed. `settings` gives the user agent and the trusted certificates;
// its time-out is replaced by the submission's.
Result<std::string, BugReportError> submit_bug_report(HttpsSettings settings, const std::string& url,
                                                      std::string_view text);

}  // namespace lumeto

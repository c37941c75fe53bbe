// Bug-report commands: the settings the dialog shows, the report preview, and its three ways out
// (a file on the desktop, an e-mail draft, the report service). The service and the support address
// are build settings (app/report_settings.h.in); a build without a service says so to the page and
// sends nothing. The report text travels through the page; nothing is kept between calls and
// nothing about a report is logged.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "app/app.h"
#include "app/app_info.h"
#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/log.h"
#include "app/report_settings.h"
#include "core/base/utf8.h"
#include "core/records/bug_report_results.h"
#include "core/records/report_input.h"
#include "core/report/delivery.h"
#include "core/report/report.h"

namespace lumeto {
namespace {

// USER when it is valid text, else the account's name in the password database; empty otherwise.
std::string system_user_name() {
  if (const char* u = std::getenv("USER"); u && *u && utf8_is_valid(u)) return u;
  // sysconf gives -1 when the system names no limit, and the buffer is then 16384 bytes.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 even when the user has no entry, leaving found null, so both are tested.
  // The name points into buf; the return copies it into a string before buf is freed.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name &&
      utf8_is_valid(found->pw_name))
    return found->pw_name;
  return {};
}

// Gathered anew for each preview, so the time is that of the call.
ReportContext report_context() {
  ReportContext c;
  c.unix_secs = unix_seconds_now();
  c.user_name = system_user_name();
  c.os = app_info::os();
  c.arch = app_info::arch();
  c.version = app_info::kVersion;
  c.build = report_settings::kBuild;
  return c;
}

// Where reports go: the test host's own service, else the build's; none when the build names none.
std::optional<App::ReportService> report_service(const App& a) {
  if (a.report_service_override) return a.report_service_override;
  if (report_settings::kServiceUrl.empty()) return std::nullopt;
  return App::ReportService{std::string(report_settings::kServiceUrl) + std::string(kSubmitPath), ""};
}

// The page tells the failures apart by their codes.
ErrorReply refuse(BugReportError error) { return reply_error(std::string(bug_report_error_code(error))); }

MailIdentity mail_identity() {
  return {std::string(app_info::kProductName), std::string(app_info::kVersion), std::string(app_info::os()),
          std::string(app_info::arch())};
}

}  // namespace

void register_bug_report_commands(CommandTable& t) {
  t.add("bug_report_config", Runs::sync, params(app()), [](App& a) {
    return reply_value(BugReportConfig{report_service(a).has_value(), std::string(report_settings::kSupportEmail)});
  });

  t.add("bug_report_preview", Runs::sync, params(state("state"), arg("input")),
        [](const std::shared_ptr<AppState>& st, const ReportInput& input) -> Answer<std::string> {
          auto text = build_bug_report(input, st->log_dir, report_context());
          if (!text) return refuse(text.error());
          return reply_value(*text);
        });

  t.add("bug_report_save", Runs::sync, params(arg("report")), [](const std::string& report) -> Answer<std::string> {
    const std::optional<std::string> desktop = resolve_desktop_folder();
    if (!validate_report(report)) return refuse(BugReportError::invalid);
    if (!desktop) return refuse(BugReportError::saveFailed);
    auto path = save_bug_report(LocalFs{}, report, *desktop, unix_seconds_now());
    if (!path) return refuse(path.error());
    return reply_value(*path);
  });

  t.add("bug_report_open_mail", Runs::sync, params(app(), arg("report"), optional_arg("savedFile")),
        [](App& a, const std::string& report, const std::optional<std::string>& saved_file) -> Answer<void> {
          auto parsed = validate_report(report);
          if (!parsed) return refuse(BugReportError::invalid);
          LaunchRequest r;
          r.kind = LaunchKind::openUri;
          r.target = bug_report_mail_link(*parsed, saved_file.value_or(""), report_settings::kSupportEmail,
                                          mail_identity());
          if (!a.host || !a.host->launch(r)) return refuse(BugReportError::mailFailed);
          return reply_null();
        });

  t.add("bug_report_submit", Runs::async, params(app(), arg("report")),
        [](App& a, const std::string& report) -> Answer<std::string> {
          if (!validate_report(report)) return refuse(BugReportError::invalid);
          const std::optional<App::ReportService> service = report_service(a);
          if (!service) return refuse(BugReportError::notConfigured);
          HttpsSettings s;
          s.user_agent = std::string(app_info::kProductName) + "/" + std::string(app_info::kVersion) + " (" +
                         std::string(app_info::platform()) + ")";
          s.ca_file = service->ca_file;
          auto id = submit_bug_report(s, service->url, report);
          if (!id) return refuse(id.error());
          return reply_value(*id);
        });
}

}  // namespace lumeto

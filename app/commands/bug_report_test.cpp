// Bug-report commands through the line-based test host: the preview of a real log, saving into the
// desktop folder the XDG settings name, the mail draft as the recorded launcher sees it, and the
// refusals of texts that are not reports.
#include <gtest/gtest.h>

#include <map>

#include "app/report_settings.h"
#include "app/testing/ipc_client.h"
#include "core/json/record.h"
#include "core/testing/loopback_https_server.h"

namespace lumeto {
namespace {

using testing::run_ipc;
using testing::TempDir;

// Both cmd and args are spliced in unescaped, so args must already be a complete JSON object:
// request(1, "bug_report_config", "{}") gives {"id":1,"cmd":"bug_report_config","args":{}}.
std::string request(int id, const std::string& cmd, const std::string& args) {
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}";
}

// Replies are keyed by request id, so a check does not depend on the order in which sync and async
// commands answer. Launches keep the order in which the host printed them.
struct Answers {
  std::map<uint64_t, json::Value> by_id;
  std::vector<std::string> launches;
};

Answers answers(const testing::IpcRun& run) {
  Answers a;
  // A line that does not parse is skipped, and one with neither "launch" nor "id" leaves no trace.
  // Should an id appear twice, the later line replaces the earlier.
  for (const std::string& l : run.lines) {
    auto v = json::parse_file(l);
    if (!v) continue;
    if (const json::Value* launch = v->find("launch")) a.launches.push_back(json::to_text(*launch));
    if (const json::Value* id = v->find("id")) a.by_id[id->as_uint()] = *v;
  }
  return a;
}

// An id without an answer makes at() throw, which fails the test. A refusal, or a value that is
// not a string, reads as "".
std::string value_text(const Answers& a, uint64_t id) {
  const json::Value* v = a.by_id.at(id).find("value");
  return v && v->is_string() ? v->as_string() : "";
}
// Gives "" when the command succeeded, so comparing with a code also proves that it was refused.
std::string error_text(const Answers& a, uint64_t id) {
  const json::Value* v = a.by_id.at(id).find("error");
  return v ? v->as_string() : "";
}

// Holds quotes and line breaks on purpose: it must be passed through json::to_json before it goes
// into a request, and the tests then compare saved files and sent bodies with it byte for byte.
const std::string kReport =
    "{\n  \"kind\": \"rw-lumeto-bug-report\",\n  \"schema\": 1,\n  \"description\": \"It broke\"\n}";

TEST(BugReportCommands, PreviewSaveAndMailThroughTheHost) {
  TempDir t;
  t.put("s/com.rwbrightel.lumeto/logs/lumeto.log", "1 WARN  cannot open /srv/shoot/a.png\n");
  // The desktop entry uses $HOME and a name with a space; the saved paths checked below show that
  // $HOME has become the temporary folder and the space is kept.
  t.put(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Work Desk\"\n");
  const std::string report = json::to_json(kReport);
  // Requests 4 and 5 save the same text twice to provoke a name clash, 6 and 7 differ only in
  // savedFile, and 8 to 10 carry texts that must be refused.
  auto run = run_ipc(
      t.path(),
      {request(1, "bug_report_config", "{}"),
       request(2, "bug_report_preview", R"({"input":{"description":" It stops at C:\\x ","includeDiagnostics":true}})"),
       request(3, "bug_report_preview", R"({"input":{"description":" \n "}})"),
       request(4, "bug_report_save", R"({"report":)" + report + "}"),
       request(5, "bug_report_save", R"({"report":)" + report + "}"),
       request(6, "bug_report_open_mail",
               R"({"report":)" + report + R"(,"savedFile":"/x/RW-Lumeto-bug-report-9.json"})"),
       request(7, "bug_report_open_mail", R"({"report":)" + report + R"(,"savedFile":null})"),
       request(8, "bug_report_save", R"({"report":"{}"})"), request(9, "bug_report_open_mail", R"({"report":"[1]"})"),
       request(10, "bug_report_submit", R"({"report":"{\"kind\":\"rw-lumeto-bug-report\",\"schema\":1.0}"})")});
  ASSERT_EQ(run.exit_code, 0);
  const Answers a = answers(run);

  // Sending is offered exactly when the build names a service; the address is the build's, maybe none.
  const std::string email(report_settings::kSupportEmail);
  // The whole value is compared as text, so the order of the keys and the absence of further ones
  // are checked too.
  EXPECT_EQ(json::to_text(*a.by_id.at(1).find("value")), std::string(R"({"endpoint":)") +
                                                             (report_settings::kServiceUrl.empty() ? "false" : "true") +
                                                             R"(,"supportEmail":")" + email + R"("})");
  const std::string preview = value_text(a, 2);
  // The JSON input decodes to " It stops at C:\x ": the outer blanks are trimmed and the path is
  // replaced by <path>. The log line below gets the same treatment.
  EXPECT_NE(preview.find("\"description\": \"It stops at <path>\""), std::string::npos) << preview;
  EXPECT_NE(preview.find("\"1 WARN  cannot open <path>\""), std::string::npos) << preview;
  EXPECT_NE(preview.find("\"os\": \"linux\""), std::string::npos);
  // A description of blanks and a line break counts as empty, and it is refused even though the
  // request leaves includeDiagnostics out.
  EXPECT_EQ(error_text(a, 3), "bug_empty");

  const std::string first = value_text(a, 4), second = value_text(a, 5);
  const std::string dir = t.path() + "/Work Desk/RW Lumeto Bug Reports/RW-Lumeto-bug-report-";
  ASSERT_TRUE(first.starts_with(dir)) << first;
  ASSERT_TRUE(second.starts_with(dir)) << second;
  // The file name is built from a time in seconds, which both saves may share, so the second must
  // still get a name of its own instead of overwriting the first.
  EXPECT_NE(first, second);
  EXPECT_EQ(testing::read_file(first), kReport);
  EXPECT_EQ(testing::read_file(second), kReport);

  // The part both links share, up to the point where the name of the saved file would follow.
  // Version, system and processor are spelled out, so a change of any of them changes this text.
  const std::string mail = "mailto:" + email +
                           "?subject=RW%20Lumeto%20bug%20report&body=It%20broke%0A%0A"
                           "Steps%3A%0A%0A%0ARW%20Lumeto%200.1.0%20%2F%20linux%20x86_64%0APlease%20attach%20the%20"
                           "saved%20report%20file%20";
  // Comparing the whole vector also proves that refused request 9 launched nothing. Only the last
  // part of /x/RW-Lumeto-bug-report-9.json reaches the link, and a null savedFile, passed on as
  // "", ends it after the shared part.
  EXPECT_EQ(a.launches,
            (std::vector<std::string>{
                R"({"kind":"openUri","target":")" + mail + R"(RW-Lumeto-bug-report-9.json","folder":false,"args":[]})",
                R"({"kind":"openUri","target":")" + mail + R"(","folder":false,"args":[]})"}));
  // Success is an explicit null value, so the key must be present.
  EXPECT_TRUE(a.by_id.at(6).find("value")->is_null());
  EXPECT_EQ(error_text(a, 8), "bug_invalid");
  EXPECT_EQ(error_text(a, 9), "bug_invalid");
  // The text is validated before the service is looked up; in the other order a build without a
  // service would answer bug_not_configured here.
  EXPECT_EQ(error_text(a, 10), "bug_invalid");
}

// With no user-dirs.dirs in the temporary home, the reports folder lands directly in that home.
TEST(BugReportCommands, SavesToTheHomeFolderWithoutDesktopSettings) {
  TempDir t;
  auto run = run_ipc(t.path(), {request(1, "bug_report_save", R"({"report":)" + json::to_json(kReport) + "}")});
  ASSERT_EQ(run.exit_code, 0);
  const std::string path = value_text(answers(run), 1);
  EXPECT_TRUE(path.starts_with(t.path() + "/RW Lumeto Bug Reports/RW-Lumeto-bug-report-")) << path;
  EXPECT_EQ(testing::read_file(path), kReport);
}

TEST(BugReportCommands, ABuildWithoutAServiceOffersNoSendingAndSendsNothing) {
  // No service of the test's own is set here, so on a build that names one, request 2 would send a
  // valid report to it.
  if (!report_settings::kServiceUrl.empty()) GTEST_SKIP() << "this build names a report service";
  TempDir t;
  auto run = run_ipc(t.path(), {request(1, "bug_report_config", "{}"),
                                request(2, "bug_report_submit", R"({"report":)" + json::to_json(kReport) + "}"),
                                request(3, "bug_report_submit", R"({"report":"{}"})")});
  ASSERT_EQ(run.exit_code, 0);
  const Answers a = answers(run);
  EXPECT_EQ(a.by_id.at(1).find("value")->find("endpoint")->as_bool(), false);
  EXPECT_EQ(error_text(a, 2), "bug_not_configured");
  EXPECT_EQ(error_text(a, 3), "bug_invalid");  // a text that is no report is refused as such first
}

TEST(BugReportCommands, SubmitsToTheTestsOwnServiceAndAnswersItsReference) {
  TempDir t;
  testing::LoopbackHttpsServer server(t.path());
  server.route("/v1/report", {200, R"({"received":true,"id":"ref-7"})", {}, 0});
  // The body is the same as for the good route, so only the status 503 can cause the failure
  // checked at the end.
  server.route("/down", {503, R"({"received":true,"id":"ref-7"})", {}, 0});
  const std::string report = json::to_json(kReport);
  // The two variables point the host at the loopback server and its certificate. That service
  // takes precedence over the build's, so the test gives the same result whatever the build names.
  auto run_against = [&](const std::string& path) {
    return run_ipc(t.path(),
                   {request(1, "bug_report_submit", R"({"report":)" + report + "}"),
                    request(2, "bug_report_submit", R"({"report":"{}"})"), request(3, "bug_report_config", "{}")},
                   {"LUMETO_TEST_REPORT_URL=" + server.url(path), "LUMETO_TEST_REPORT_CA=" + server.ca_file()});
  };
  auto ok = run_against("/v1/report");
  ASSERT_EQ(ok.exit_code, 0);
  const Answers a = answers(ok);
  EXPECT_EQ(value_text(a, 1), "ref-7");
  EXPECT_EQ(error_text(a, 2), "bug_invalid");
  // The override counts as a service, so sending is offered even by a build that names none.
  EXPECT_EQ(a.by_id.at(3).find("value")->find("endpoint")->as_bool(), true);
  // Taken before the second run, whose request to /down would otherwise be counted as well.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);  // the invalid text was never sent
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/report");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("user-agent"), "RW Lumeto/0.1.0 (linux-x86_64)");
  // The service receives the report text itself, not the escaped JSON string that carried it in
  // the request.
  EXPECT_EQ(requests[0].body, kReport);

  auto down = run_against("/down");
  ASSERT_EQ(down.exit_code, 0);
  EXPECT_EQ(error_text(answers(down), 1), "bug_send_failed");
}

}  // namespace
}  // namespace lumeto

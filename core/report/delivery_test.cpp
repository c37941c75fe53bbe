// Delivering a report: the validity check, saving without ever replacing a file, the mail link, the
// reply rules, and the submission against a loopback HTTPS service.
#include "core/report/delivery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/report/report.h"
#include "core/testing/loopback_https_server.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using testing::LoopbackHttpsServer;
using testing::TempDir;

// The closing brace must stay the last character: the submission test cuts it off to append
// another member.
const std::string kReport = "{\n  \"kind\": \"rw-lumeto-bug-report\",\n  \"schema\": 1\n}";

// Each rejected row departs from a valid report in kind, schema or outer shape. Extra members are
// allowed, the kind is compared with its case, and 1.0 and 1e0 fail although they equal 1.
TEST(BugReportDelivery, ValidateTable) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {kReport, true},
      {R"({"kind":"rw-lumeto-bug-report","schema":1,"extra":[1]})", true},
      {R"({"kind":"RW-Lumeto-bug-report","schema":1})", false},
      {R"({"kind":"rw-lumeto-bug-report","schema":1.0})", false},
      {R"({"kind":"rw-lumeto-bug-report","schema":1e0})", false},
      {R"({"kind":"rw-lumeto-bug-report","schema":2})", false},
      {R"({"kind":"rw-lumeto-bug-report","schema":-1})", false},
      {R"({"kind":"rw-lumeto-bug-report","schema":"1"})", false},
      {R"({"kind":"rw-lumeto-bug-report"})", false},
      {R"([{"kind":"rw-lumeto-bug-report","schema":1}])", false},
      {R"({"kind":"rw-lumeto-bug-report","schema":1)", false},
      {"{}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_report(c.text).has_value(), c.ok) << c.text;
}

// The target folder does not exist at the start, so the first save also proves that missing
// parents are made. Both saves use the same second, which forces the second one onto the -2 name.
TEST(BugReportDelivery, SavesNeverReplaceAnEarlierReport) {
  TempDir t;
  LocalFs fs;
  const std::string desktop = t / "Desk top";
  auto first = save_bug_report(fs, kReport, desktop, 1767225600);
  // The added blank keeps the text valid but makes the two files differ, so reading both back
  // would show an overwritten first report.
  auto second = save_bug_report(fs, kReport + " ", desktop, 1767225600);
  ASSERT_TRUE(first) << bug_report_error_code(first.error());
  ASSERT_TRUE(second) << bug_report_error_code(second.error());
  const std::string dir = desktop + "/RW Lumeto Bug Reports/";
  EXPECT_EQ(*first, dir + "RW-Lumeto-bug-report-1767225600.json");
  EXPECT_EQ(*second, dir + "RW-Lumeto-bug-report-1767225600-2.json");
  EXPECT_EQ(testing::read_file(*first), kReport);
  EXPECT_EQ(testing::read_file(*second), kReport + " ");

  // The folder is usable here, so the error can come only from the text.
  auto bad = save_bug_report(fs, "{}", desktop, 1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), BugReportError::invalid);
  t.put("file", "x");  // a file where the folder should be
  auto blocked = save_bug_report(fs, kReport, t / "file", 1);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), BugReportError::saveFailed);
  EXPECT_EQ(save_bug_report(fs, kReport, "", 1).error(), BugReportError::saveFailed);
}

// Compares whole links, so the order of the body's parts, its line breaks and the encoding are all
// fixed by this test.
TEST(BugReportDelivery, MailLinkGolden) {
  EXPECT_EQ(percent_encode("RW Lumeto bug report"), "RW%20Lumeto%20bug%20report");
  // The unreserved marks pass unchanged, the newline becomes %0A, and the two UTF-8 bytes of the
  // accented letter are encoded one by one.
  EXPECT_EQ(percent_encode("a-._~\n\u00E9&="), "a-._~%0A%C3%A9%26%3D");
  const MailIdentity id{"RW Lumeto", "0.1.0", "linux", "x86_64"};
  auto report = validate_report(
      R"({"kind":"rw-lumeto-bug-report","schema":1,"description":"It broke & stopped","steps":"1. run"})");
  ASSERT_TRUE(report);
  EXPECT_EQ(
      bug_report_mail_link(*report, "/home/a/RW Lumeto Bug Reports/RW-Lumeto-bug-report-7.json", "support@example.com",
                           id),
      "mailto:support@example.com?subject=RW%20Lumeto%20bug%20report&body=It%20broke%20%26%20stopped%0A%0ASteps%3A%0A"
      "1.%20run%0A%0ARW%20Lumeto%200.1.0%20%2F%20linux%20x86_64%0APlease%20attach%20the%20saved%20report%20file%20"
      "RW-Lumeto-bug-report-7.json");
  // Without a saved file the sentence ends in its space; a long description is cut before encoding.
  auto bare = validate_report(R"({"kind":"rw-lumeto-bug-report","schema":1,"description":7})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bug_report_mail_link(*bare, "", "s@e.com", id).ends_with("file%20"));
  // The description opens the body, so its first 1200 of 1300 letters use up the whole allowance
  // and nothing of the steps or the program line is left.
  auto longer = validate_report(R"({"kind":"rw-lumeto-bug-report","schema":1,"description":")" +
                                std::string(1300, 'x') + "\"}");
  ASSERT_TRUE(longer);
  EXPECT_EQ(bug_report_mail_link(*longer, "", "s@e.com", id),
            "mailto:s@e.com?subject=RW%20Lumeto%20bug%20report&body=" + std::string(1200, 'x'));
}

// Each rejected row breaks one condition, and the ids of 40 and 41 letters sit on both sides of
// the length limit.
TEST(BugReportDelivery, ReplyTable) {
  struct Case {
    bool status_ok;
    std::string reply;
    std::optional<std::string> id;
  } cases[] = {
      {true, R"({"received":true,"id":"r-1.A_b"})", "r-1.A_b"},
      {true, R"({"received":true,"id":")" + std::string(40, 'a') + "\"}", std::string(40, 'a')},
      {true, R"({"received":true,"id":")" + std::string(41, 'a') + "\"}", std::nullopt},
      {true, R"({"received":true,"id":""})", std::nullopt},
      {true, R"({"received":true,"id":"a b"})", std::nullopt},
      {true, R"({"received":true,"id":"\u00e9"})", std::nullopt},
      {true, R"({"received":"true","id":"a"})", std::nullopt},
      {true, R"({"received":false,"id":"a"})", std::nullopt},
      {true, R"({"received":true,"id":7})", std::nullopt},
      {true, R"([{"received":true,"id":"a"}])", std::nullopt},
      {false, R"({"received":true,"id":"a"})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto v = json::parse_message(c.reply);
    ASSERT_TRUE(v) << c.reply;
    EXPECT_EQ(parse_submit_reply(c.status_ok, *v), c.id) << c.reply;
  }
  // This is what submit_bug_report passes on when a body was too long, ill-formed or not JSON.
  EXPECT_EQ(parse_submit_reply(true, std::nullopt), std::nullopt);
}

// Runs real HTTPS requests against a local server whose certificate is trusted through ca_file,
// first checking what the server received and then which replies are refused.
TEST(BugReportDelivery, SubmitsToALoopbackService) {
  TempDir t;
  LoopbackHttpsServer server(t.path());
  HttpsSettings s;
  s.ca_file = server.ca_file();
  s.user_agent = "RW Lumeto/0.1.0 (linux-x86_64)";
  // Replaces the closing brace by a further member and a new brace. The non-ASCII letter makes the
  // byte count differ from the character count, which the content-length check below relies on.
  const std::string report = kReport.substr(0, kReport.size() - 1) + ",\"description\":\"\u00E9\"}";

  server.route("/v1/report", {200, R"({"received":true,"id":"rep-42"})", {}, 0});
  auto id = submit_bug_report(s, server.url("/v1/report"), report);
  ASSERT_TRUE(id) << bug_report_error_code(id.error());
  EXPECT_EQ(*id, "rep-42");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/report");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("user-agent"), s.user_agent);
  EXPECT_EQ(requests[0].header("content-length"), std::to_string(report.size()));
  EXPECT_EQ(requests[0].body, report);

  // Several bodies would be accepted on their own, so the row fails for one reason: /status500
  // through its status, /huge because 16384 bytes of padding plus the rest exceed the reply limit,
  // /badutf8 through the single byte 0xFF. /ok201 shows that a 2xx status other than 200 is
  // enough.
  struct Case {
    std::string name;
    LoopbackHttpsServer::Response response;
    std::string expect;  // the id, or the error code
  } cases[] = {
      {"/ok201", {201, R"({"received":true,"id":"a"})", {}, 0}, "a"},
      {"/status500", {500, R"({"received":true,"id":"a"})", {}, 0}, "bug_send_failed"},
      {"/status302", {302, "", {{"Location", "http://127.0.0.1:1/v1/report"}}, 0}, "bug_send_failed"},
      {"/notjson", {200, "received", {}, 0}, "bug_send_failed"},
      {"/huge",
       {200, R"({"received":true,"id":"a","pad":")" + std::string(16384, 'p') + "\"}", {}, 0},
       "bug_send_failed"},
      {"/badutf8", {200, "{\"received\":true,\"id\":\"a\",\"x\":\"\xff\"}", {}, 0}, "bug_send_failed"},
  };
  for (const Case& c : cases) {
    server.route(c.name, c.response);
    auto r = submit_bug_report(s, server.url(c.name), report);
    // Folds both outcomes into one string, so a row can expect either an id or an error code.
    EXPECT_EQ(r ? *r : bug_report_error_code(r.error()), c.expect) << c.name;
  }
  // A redirect stays on https or is refused; plain HTTP is never spoken.
  server.route("/moved", {307, "", {{"Location", server.url("/v1/report")}}, 0});
  // Status 307 keeps the method and the body, so the report arrives at the second address and its
  // id comes back.
  auto moved = submit_bug_report(s, server.url("/moved"), report);
  EXPECT_EQ(moved ? *moved : bug_report_error_code(moved.error()), "rep-42");
  // An unchanged request count shows that the plain HTTP attempt was refused without the server
  // recording a request.
  const size_t before = server.requests().size();
  EXPECT_EQ(submit_bug_report(s, server.http_url("/v1/report"), report).error(), BugReportError::sendFailed);
  EXPECT_EQ(server.requests().size(), before);
  // A certificate the client does not trust.
  HttpsSettings untrusted = s;
  // With ca_file empty the server's own authority is no longer known, so the same address that
  // worked above must now fail.
  untrusted.ca_file.clear();
  EXPECT_EQ(submit_bug_report(untrusted, server.url("/v1/report"), report).error(), BugReportError::sendFailed);
}

}  // namespace
}  // namespace lumeto

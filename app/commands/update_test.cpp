// The update commands against a loopback HTTPS feed with manifests signed by a test key: the
// configuration rules, the check, download and install steps with their log lines, the refusals,
// and the install that hands the verified installer to the launch seam and then ends the program.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/startup.h"
#include "app/testing/ipc_client.h"
#include "core/json/record.h"
#include "core/testing/https_test_server.h"
#include "core/update/crypto.h"

namespace lumeto {
namespace {

using testing::LoopbackHttpsServer;
using testing::run_ipc;
using testing::sha256_hex;
using testing::signed_envelope;
using testing::TempDir;
using testing::TestSigningKey;
using Clock = std::chrono::steady_clock;

// The body served as the installer. Its 70000 bytes reappear as the size in the check's answer,
// and every byte is the same, so a single changed one is easy to produce.
const std::string kInstaller(70000, 'i');

// Hash and size are computed from body, so a manifest is true for that body only. Tests get a
// failed verification by serving something else at url afterwards.
std::string manifest_json(const std::string& version, const std::string& url, const std::string& body) {
  return R"({"v":1,"channel":"production","product":"RWLM","platform":"linux-x86_64","version":")" + version +
         R"(","url":")" + url + R"(","sha256":")" + sha256_hex(body) + R"(","size":)" + std::to_string(body.size()) +
         R"(,"notes_en":"Faster exports","notes_th":"ส่งออกเร็วขึ้น"})";
}

// Records what it would launch (with what the descriptor held at that moment) and when the exit came.
class RecordingHost final : public Host {
 public:
  void emit(std::string_view, std::string) override {}
  // Reads the descriptor during the call, because it need not stay open once launch returns.
  Status<std::string> launch(const LaunchRequest& r) override {
    std::lock_guard lock(mu_);
    launches.push_back(r);
    // One byte longer than the installer, so that a file with extra data at its end would not
    // compare equal.
    std::string held(kInstaller.size() + 1, '\0');
    // pread takes its own offset, so the whole content is read wherever the descriptor stands, and
    // its position is left alone.
    const ssize_t n = r.programFd >= 0 ? ::pread(r.programFd, held.data(), held.size(), 0) : -1;
    fd_contents.push_back(n < 0 ? "<no descriptor>" : held.substr(0, static_cast<size_t>(n)));
    return Ok{};
  }
  // Called from the detached thread that ends the program after an install, hence the lock and the
  // wake-up for wait_exit.
  void request_exit(int code) override {
    std::lock_guard lock(mu_);
    exit_code = code;
    exit_at = Clock::now();
    cv_.notify_all();
  }
  bool wait_exit(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    // The condition is tested before waiting, so an exit that came earlier is not missed. False
    // means that the limit passed without one.
    return cv_.wait_for(lock, limit, [&] { return exit_code.has_value(); });
  }

  std::mutex mu_;
  std::condition_variable cv_;
  // launches[i] and fd_contents[i] describe the same request; both are appended under one lock.
  std::vector<LaunchRequest> launches;
  std::vector<std::string> fd_contents;
  // Empty until an exit is asked for, which lets a test tell no exit from an exit with code 0.
  std::optional<int> exit_code;
  Clock::time_point exit_at;
};

// A complete app in this process with its own folders, feed server, signing key and recording
// desktop. Members are built in the order they are declared: the server needs the folder, and the
// app holds a pointer to the host, so both must come before their users.
struct Shell {
  TempDir dir;
  LoopbackHttpsServer server{dir.path()};
  TestSigningKey key;
  RecordingHost host;
  App app{&host};

  // Without settings the updater is pointed at this object's own server and key; the configuration
  // test passes its own.
  explicit Shell(std::optional<UpdaterSettings> settings = std::nullopt) {
    // Captures this, so a Shell has to stay where it was built.
    app.resolve_folders = [this] {
      return Result<AppFolders, std::string>(AppFolders{dir / "data", dir / "cache", dir / "logs"});
    };
    app.updater_override = settings ? *settings
                                    : UpdaterSettings{server.url("/production/linux-x86_64.json"), "production",
                                                      "test=" + key.public_b64(), server.ca_file()};
    // A constructor cannot use the ASSERT macros, so a failed setup ends the test program here.
    if (!setup_app(app)) std::abort();
  }
  // After an install a detached thread still holds the host's address for at least 800 ms. It
  // counts as activity, so waiting here keeps the host alive until that thread has asked for the
  // exit.
  ~Shell() { app.activity.wait_idle(); }

  // Publishes a version by serving the body and a signed manifest that matches it. Calling it
  // again replaces both routes, which is how a test moves the feed on to another version.
  void offer(const std::string& version, const std::string& body = kInstaller) {
    server.route("/i", {200, body});
    server.route("/production/linux-x86_64.json",
                 {200, signed_envelope(key, manifest_json(version, server.url("/i"), body))});
  }
  // {ok, text}: the JSON answer or the error text.
  std::pair<bool, std::string> call(const std::string& name) {
    auto p = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto f = p->get_future();
    // An unknown name returns before the future is read, since no answer would come and get would
    // block.
    if (!invoke_handler(app, Request{name, json::Value::object()}, [p](bool ok, std::string text) {
          p->set_value({ok, std::move(text)});
        }))
      return {false, "not a command"};
    return f.get();
  }
  std::string error(const std::string& name) {
    auto [ok, text] = call(name);
    // A success is turned into a text that matches no error code, so an unexpected one fails the
    // comparison and shows what was answered.
    return ok ? "<ok " + text + ">" : text;
  }
  std::vector<std::string> update_log() {
    std::vector<std::string> out;
    std::istringstream in(testing::read_file(dir / "logs/lumeto.log"));
    // Keeps the updater's lines and cuts each after its first space, which drops the leading time
    // stamp and leaves the level and the message.
    for (std::string l; std::getline(in, l);)
      if (auto at = l.find("[update]"); at != std::string::npos) out.push_back(l.substr(l.find(' ') + 1));
    return out;
  }
  std::string installer_path(const std::string& version) {
    return dir / "data/updates/installers/RW-Lumeto-" + version + "-setup";
  }
};

TEST(UpdateCommands, WithoutAValidConfigurationNothingIsFetched) {
  TempDir keys_dir;
  const TestSigningKey key;
  const std::string keys = "test=" + key.public_b64();
  // Each entry after the first spoils one setting and keeps the others valid, so that the refusal
  // is down to that setting.
  struct Case {
    const char* what;
    UpdaterSettings settings;
  } cases[] = {
      {"the built-in settings of this build (no key)", built_in_updater_settings()},
      {"channel beta", {"https://127.0.0.1/f.json", "beta", keys, ""}},
      {"plain http", {"http://127.0.0.1/f.json", "production", keys, ""}},
      {"a key list that fails", {"https://127.0.0.1/f.json", "production", "broken", ""}},
      {"an empty key list", {"https://127.0.0.1/f.json", "staging", " ; ", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shell s(c.settings);
    // The channel is reported as empty even where one was given, as with "beta".
    EXPECT_EQ(s.call("update_status").second, R"({"configured":false,"channel":"","currentVersion":"0.1.0"})");
    EXPECT_EQ(s.error("update_check"), "update_not_configured");
    EXPECT_THAT(s.update_log(), ::testing::ElementsAre("WARN  [update] check failed code=update_not_configured"));
    EXPECT_TRUE(s.server.requests().empty());
  }
  // Spaces around the address and the channel are trimmed: " staging " counts as staging. Only the
  // status is asked, so nothing is fetched.
  Shell staged(UpdaterSettings{"  https://127.0.0.1/f.json ", " staging ", keys, ""});
  EXPECT_EQ(staged.call("update_status").second, R"({"configured":true,"channel":"staging","currentVersion":"0.1.0"})");
}

// Walks the whole sequence in one app, with each step also tried too early, then compares the log
// line by line at the end.
TEST(UpdateCommands, CheckDownloadAndInstallInOrder) {
  Shell s;
  EXPECT_EQ(s.error("update_download"), "update_bad_manifest");
  EXPECT_EQ(s.error("update_install"), "update_not_downloaded");

  // The same version as the running program, so the check succeeds with null.
  s.offer("0.1.0");
  EXPECT_EQ(s.call("update_check"), std::make_pair(true, std::string("null")));
  EXPECT_EQ(s.error("update_download"), "update_bad_manifest");  // up to date emptied the pending update

  // The version keeps its plus sign in the answer, but the file name drops it: 0.2.0+build is
  // stored as 0.2.0build.
  s.offer("0.2.0+build");
  EXPECT_EQ(
      s.call("update_check").second,
      R"({"version":"0.2.0+build","channel":"production","size":70000,"notesEn":"Faster exports","notesTh":"ส่งออกเร็วขึ้น"})");
  EXPECT_EQ(s.error("update_install"), "update_not_downloaded");
  EXPECT_EQ(s.call("update_download"), std::make_pair(true, std::string("null")));
  const std::string path = s.installer_path("0.2.0build");

  // An export running: installing would cut it off.
  {
    // The lock is held in its own block and released before the install is called, because the
    // handler takes the same mutex to look at the running jobs.
    auto st = s.app.states.get<AppState>();
    std::lock_guard lock(st->running_jobs_mu);
    st->running_jobs.emplace(7, CancelFlag{});
  }
  EXPECT_EQ(s.error("update_install"), "update_jobs_running");
  {
    auto st = s.app.states.get<AppState>();
    std::lock_guard lock(st->running_jobs_mu);
    st->running_jobs.clear();
  }

  // The stored installer changed or gone: nothing starts.
  testing::TempDir scratch;
  // An untouched copy, put back below so that the install can succeed without another download.
  std::filesystem::copy_file(path, scratch / "keep");
  { std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).put('X'); }
  // One byte was overwritten and the length is still 70000, so it takes the hash, not the size, to
  // notice. The file is checked again at install time, not only after the download.
  EXPECT_EQ(s.error("update_install"), "update_integrity_failed");
  std::filesystem::remove(path);
  EXPECT_EQ(s.error("update_install"), "update_io_error");
  std::filesystem::copy_file(scratch / "keep", path);
  EXPECT_TRUE(s.host.launches.empty());

  // Taken before the call, so the measured span contains the whole delay before the exit.
  const auto asked = Clock::now();
  EXPECT_EQ(s.call("update_install"), std::make_pair(true, std::string("null")));
  ASSERT_EQ(s.host.launches.size(), 1u);
  const LaunchRequest& launch = s.host.launches[0];
  EXPECT_EQ(launch.kind, LaunchKind::runProgram);
  EXPECT_EQ(launch.target, path);
  EXPECT_EQ(launch.args, (std::vector<std::string>{"--passive", "--restart"}));
  EXPECT_EQ(s.host.fd_contents[0], kInstaller);  // started from the descriptor that was verified
  // The answer has already arrived while the exit is still pending; the page must get its reply
  // before the program ends.
  EXPECT_FALSE(s.host.exit_code.has_value());
  ASSERT_TRUE(s.host.wait_exit(std::chrono::seconds(10)));
  EXPECT_EQ(*s.host.exit_code, 0);
  EXPECT_GE(s.host.exit_at - asked, std::chrono::milliseconds(800));

  // Every check, download and install above leaves exactly one line, refusals included, in the
  // order of the calls. The status query is not part of this sequence.
  EXPECT_THAT(s.update_log(), ::testing::ElementsAre("WARN  [update] download failed code=update_bad_manifest",
                                                     "WARN  [update] install refused code=update_not_downloaded",
                                                     "INFO  [update] up to date",
                                                     "WARN  [update] download failed code=update_bad_manifest",
                                                     "INFO  [update] available version=0.2.0+build channel=production",
                                                     "WARN  [update] install refused code=update_not_downloaded",
                                                     "INFO  [update] downloaded and verified",
                                                     "WARN  [update] install refused code=update_jobs_running",
                                                     "WARN  [update] install refused code=update_integrity_failed",
                                                     "WARN  [update] install refused code=update_io_error",
                                                     "INFO  [update] installer started, closing app"));
  for (const auto& r : s.server.requests()) EXPECT_EQ(r.header("user-agent"), "RWLumeto/0.1.0");
}

// An install with no installer of the pending update says that nothing was downloaded, whatever
// came before: no check, a check alone, or a download that failed.
TEST(UpdateCommands, InstallBeforeASuccessfulDownloadSaysNothingWasDownloaded) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> before;  // command and its error ("" for success)
    std::optional<LoopbackHttpsServer::Response> installer;   // what the feed serves as the installer
  };
  // The replaced installer has the promised length but other bytes, so it fails verification,
  // while the 500 answer fails the transfer itself.
  const std::vector<Case> cases = {
      {"nothing checked", {}, std::nullopt},
      {"checked only", {{"update_check", ""}}, std::nullopt},
      {"download failed verification",
       {{"update_check", ""}, {"update_download", "update_integrity_failed"}},
       LoopbackHttpsServer::Response{200, std::string(kInstaller.size(), 'x')}},
      {"download cut off",
       {{"update_check", ""}, {"update_download", "update_download_failed"}},
       LoopbackHttpsServer::Response{500, "down"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shell s;
    s.offer("0.3.0");
    // Set after offer, so the signed manifest still describes the original body while the server
    // hands out this response.
    if (c.installer) s.server.route("/i", *c.installer);
    for (const auto& [command, error] : c.before) {
      const auto [ok, text] = s.call(command);
      EXPECT_EQ(ok ? "" : text, error) << command;
    }
    // A rejected download must count as no download at all, so the code is neither an integrity
    // nor a file error.
    EXPECT_EQ(s.error("update_install"), "update_not_downloaded");
    EXPECT_TRUE(s.host.launches.empty());
  }
}

// A failed check or download must not discard the version found earlier, so a later download works
// without checking again.
TEST(UpdateCommands, FailedStepsKeepWhatWasPending) {
  Shell s;
  s.offer("0.3.0");
  ASSERT_TRUE(s.call("update_check").first);
  s.server.route("/production/linux-x86_64.json", {500, "down"});
  EXPECT_EQ(s.error("update_check"), "update_unavailable");
  s.server.route("/i", {200, std::string(kInstaller.size(), 'x')});
  EXPECT_EQ(s.error("update_download"), "update_integrity_failed");
  // The redirect leads from HTTPS to plain HTTP and must not be followed, even though the
  // installer's hash would still be checked.
  s.server.route("/i", {302, "", {{"Location", s.server.http_url("/i")}}});
  EXPECT_EQ(s.error("update_download"), "update_download_failed");
  s.server.route("/i", {200, kInstaller});
  EXPECT_EQ(s.call("update_download"), std::make_pair(true, std::string("null")));  // still pending
  EXPECT_EQ(std::filesystem::directory_iterator(s.dir / "data/updates/installers")->path().filename(),
            "RW-Lumeto-0.3.0-setup");
}

// Through the line-based host: the launch line it writes instead of starting the installer, and the
// process ending by itself with code 0 after the answer.
TEST(UpdateCommands, InstallEndsTheProgramThroughTheLineHost) {
  TempDir t;
  LoopbackHttpsServer server(t.path());
  const TestSigningKey key;
  server.route("/i", {200, kInstaller});
  server.route("/feed", {200, signed_envelope(key, manifest_json("1.0.0", server.url("/i"), kInstaller))});
  const auto started = Clock::now();
  // The check and the download run asynchronously, so an idle line after each holds back the next
  // command until its result is in place. The feed, the keys and the certificate reach the process
  // through its environment.
  auto run = run_ipc(t.path(),
                     {R"({"id":1,"cmd":"update_check","args":{}})", R"({"idle":true})",
                      R"({"id":2,"cmd":"update_download","args":{}})", R"({"idle":true})",
                      R"({"id":3,"cmd":"update_install","args":{}})"},
                     {"LUMETO_TEST_UPDATE_URL=" + server.url("/feed"),
                      "LUMETO_TEST_UPDATE_KEYS=test=" + key.public_b64(), "LUMETO_TEST_UPDATE_CA=" + server.ca_file()});
  // The run includes the pause between the answer and the exit, so it cannot be shorter than that
  // pause.
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(800));
  EXPECT_EQ(run.exit_code, 0);
  const std::string installer = t / "d/com.rwbrightel.lumeto/updates/installers/RW-Lumeto-1.0.0-setup";
  EXPECT_THAT(run.lines, ::testing::Contains(R"({"launch":{"kind":"runProgram","target":")" + installer +
                                             R"(","folder":false,"args":["--passive","--restart"]}})"));
  EXPECT_THAT(run.lines, ::testing::Contains(R"({"id":3,"ok":true,"value":null})"));
  struct stat st {};
  ASSERT_EQ(::stat(installer.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions; the stored installer must be
  // executable.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

}  // namespace
}  // namespace lumeto

// System commands through the line-based test host, which records what it would hand the desktop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "app/app.h"
#include "app/dispatcher.h"
#include "app/launcher.h"
#include "app/startup.h"
#include "app/testing/ipc_client.h"
#include "core/json/record.h"

namespace lumeto {
namespace {

using testing::run_ipc;
using testing::TempDir;

// Sends five paths to the test host and compares the launch requests it records, then the errors,
// so that both the shape of each request and the refusal are covered.
TEST(RevealInFileManager, ShowsFilesSelectedOpensFoldersAndRefusesMissingPaths) {
  TempDir t;
  // The name holds a space, a percent sign and a two-byte UTF-8 letter, all of which need escaping
  // in a file URI.
  const std::string dir = t / "shoot", file = dir + "/a b%\xC3\xBC.jpg", link = t / "link";
  std::filesystem::create_directories(dir);
  std::ofstream(file) << "x";
  std::filesystem::create_directory_symlink(dir, link);
  const std::string missing = t / "gone.jpg";

  auto req = [](int id, const std::string& path) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":"reveal_in_finder","args":{"path":)" + json::to_json(path) +
           "}}";
  };
  // Besides the plain file: a folder with two trailing slashes, a link to a folder, a missing path
  // and the root.
  auto run = run_ipc(
      t.path(), std::vector<std::string>{req(1, file), req(2, dir + "//"), req(3, link), req(4, missing), req(5, "/")});
  ASSERT_EQ(run.exit_code, 0);

  std::vector<std::string> launches, answers;
  for (const std::string& l : run.lines) {
    auto v = json::parse_file(l);
    ASSERT_TRUE(v) << l;
    // Launch records and answers share one output, so they are sorted by the field they hold.
    // Successful answers have neither field and are passed over.
    if (const json::Value* launch = v->find("launch")) launches.push_back(json::to_text(*launch));
    if (const json::Value* err = v->find("error")) answers.push_back(err->as_string());
  }
  auto launch = [](const std::string& path, bool folder) {
    return R"({"kind":"reveal","target":)" + json::to_json(file_uri(path)) + R"(,"folder":)" +
           (folder ? "true" : "false") + R"(,"args":[]})";
  };
  // The slashes after the folder are stripped, but the root keeps its only one. The link is sent
  // with folder false, so that it is selected and not opened.
  EXPECT_EQ(launches,
            (std::vector<std::string>{launch(file, false), launch(dir, true), launch(link, false), launch("/", true)}));
  EXPECT_EQ(answers, std::vector<std::string>{"not found: " + missing});
}

// A desktop on which nothing answers: no file manager service and no handler for folders.
class NoFileManagerHost final : public Host {
 public:
  void emit(std::string_view, std::string) override {}
  void request_exit(int) override {}
  // The reason given here must end up in the log, while the page receives only a code.
  Status<std::string> launch(const LaunchRequest&) override {
    return fail(std::string("No application is registered as handling this file"));
  }
};

// Calls the handler in this process and not through the line host, because the failing desktop has
// to be passed in as an object.
TEST(RevealInFileManager, SaysNoFileManagerAnsweredWhenThePathIsThereAndLogsWhy) {
  TempDir t;
  NoFileManagerHost host;
  App app{&host};
  // Must be set before setup_app, so that data, cache and logs land in the temporary folder.
  app.resolve_folders = [&t] {
    return Result<AppFolders, std::string>(AppFolders{t / "data", t / "cache", t / "logs"});
  };
  ASSERT_TRUE(setup_app(app));
  const std::string out = t / "out";
  std::filesystem::create_directories(out);
  auto call = [&app](const std::string& path) {
    // A promise cannot be copied, so the callback holds it through a shared pointer; the call then
    // blocks until the answer arrives.
    auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto args = json::parse_file(R"({"path":)" + json::to_json(path) + "}");
    EXPECT_TRUE(invoke_handler(app, Request{"reveal_in_finder", std::move(*args)}, [answer](bool ok, std::string text) {
      answer->set_value({ok, std::move(text)});
    }));
    return answer->get_future().get();
  };
  EXPECT_EQ(call(out), std::make_pair(false, std::string("no_file_manager")));
  // The path is checked before the desktop is asked, so a missing file gives its own error on this
  // host too.
  EXPECT_EQ(call(t / "gone"), std::make_pair(false, "not found: " + (t / "gone")));
  const std::string log = testing::read_file(t / "logs/lumeto.log");
  EXPECT_NE(log.find(" WARN  no file manager showed " + out + ": No application is registered as handling this file\n"),
            std::string::npos)
      << log;
  // Lets outstanding work finish before the app, the host and the folder are destroyed.
  app.activity.wait_idle();
}

}  // namespace
}  // namespace lumeto

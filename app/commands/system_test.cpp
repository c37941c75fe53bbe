// System commands through the line-based test host, which records what it would hand the desktop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/testing/ipc_client.h"
#include "app/launcher.h"
#include "core/json/record.h"

namespace lumeto {
namespace {

using testing::run_ipc;
using testing::TempDir;

// Sends five reveal requests and compares the recorded launches, in request order, with the
// expected ones. Four paths exist and give a launch; the missing one must give an error and no
// launch.
TEST(RevealInFileManager, ShowsFilesSelectedOpensFoldersAndRefusesMissingPaths) {
  TempDir t;
  // The space, the percent sign and the two UTF-8 bytes of one accented letter are characters a
  // file URI has to escape.
  const std::string dir = t / "shoot", file = dir + "/a b%\xC3\xBC.jpg", link = t / "link";
  std::filesystem::create_directories(dir);
  std::ofstream(file) << "x";
  std::filesystem::create_directory_symlink(dir, link);
  const std::string missing = t / "gone.jpg";

  auto req = [](int id, const std::string& path) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":"reveal_in_finder","args":{"path":)" +
           json::to_json(path) + "}}";
  };
  // The doubled slash must be trimmed away while "/" must survive the same trimming. The link
  // points at a folder but is expected with folder false.
  auto run = run_ipc(t.path(), std::vector<std::string>{req(1, file), req(2, dir + "//"), req(3, link),
                                                      req(4, missing), req(5, "/")});
  ASSERT_EQ(run.exit_code, 0);

  std::vector<std::string> launches, answers;
  for (const std::string& l : run.lines) {
    auto v = json::parse_file(l);
    ASSERT_TRUE(v) << l;
    if (const json::Value* launch = v->find("launch")) launches.push_back(json::to_text(*launch));
    // Successful answers have no "error" key, so this list holds refusals only.
    if (const json::Value* err = v->find("error")) answers.push_back(err->as_string());
  }
  auto launch = [](const std::string& path, bool folder) {
    return R"({"kind":"reveal","target":)" + json::to_json(file_uri(path)) + R"(,"folder":)" + (folder ? "true" : "false") +
           R"(,"args":[]})";
  };
  EXPECT_EQ(launches, (std::vector<std::string>{launch(file, false), launch(dir, true), launch(link, false),
                                                launch("/", true)}));
  EXPECT_EQ(answers, std::vector<std::string>{"not found: " + missing});
}

}  // namespace
}  // namespace lumeto

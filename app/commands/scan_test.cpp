// scan_paths end to end through the line-based test host.
#include <gtest/gtest.h>

#include "app/testing/ipc_client.h"
#include "core/json/value.h"
#include "core/testing/pictures.h"

namespace lumeto {
namespace {

using testing::run_ipc;
using testing::TempDir;

// Scans a folder together with a file inside it, then sends a request that lacks an argument, and
// checks the order of the pictures, the refusal and the argument error.
TEST(ScanCommand, AnswersTheScanResult) {
  TempDir t;
  const std::string png = testing::encode_png(testing::pattern_rgb(3, 2));
  // Plain text order would put b10 before b2; the answer is expected in number order, b2 first.
  t.put("pics/b10.png", png);
  t.put("pics/b2.png", png);
  t.put("pics/notes.txt", "x");
  t.put("pics/sub/deep.png", png);
  const std::string pics = t / "pics";
  // notes.txt is reached twice, by name and inside the folder, yet the rejected list must hold it
  // once.
  auto run = run_ipc(t.path(), {
                                   R"({"id":1,"cmd":"scan_paths","args":{"paths":[")" + pics + R"(",")" + pics +
                                       R"(/notes.txt"],"recursive":true}})",
                                   R"({"id":2,"cmd":"scan_paths","args":{"paths":[]}})",
                               });
  ASSERT_EQ(run.exit_code, 0);
  std::string first, second;
  for (const std::string& line : run.lines) {
    // Finding the text at position 0 makes this a prefix test, so lines are told apart by id
    // whatever order they come in.
    if (line.rfind(R"({"id":1,)", 0) == 0) first = line;
    if (line.rfind(R"({"id":2,)", 0) == 0) second = line;
  }
  auto v = json::parse_message(first);
  ASSERT_TRUE(v && v->find("ok")->as_bool()) << first;
  // Refers into v, which therefore has to stay alive through the checks below.
  const json::Value& value = *v->find("value");
  const auto& items = value.find("items")->items();
  ASSERT_EQ(items.size(), 3u) << first;
  EXPECT_EQ(items[0].find("name")->as_string(), "b2.png");
  EXPECT_EQ(items[1].find("name")->as_string(), "b10.png");
  EXPECT_EQ(items[2].find("path")->as_string(), pics + "/sub/deep.png");
  EXPECT_EQ(items[0].find("format")->as_string(), "png");
  EXPECT_EQ(items[0].find("width")->as_uint(), 3u);
  const auto& rejected = value.find("rejected")->items();
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].find("reason")->as_string(), "Unsupported file type (JPG, PNG, WebP only)");

  auto bad = json::parse_message(second);
  ASSERT_TRUE(bad && !bad->find("ok")->as_bool()) << second;
  // The second request leaves out recursive, and the error has to name it.
  EXPECT_NE(bad->find("error")->as_string().find("recursive"), std::string::npos) << second;
}

}  // namespace
}  // namespace lumeto

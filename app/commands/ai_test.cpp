// Background-removal commands end to end through the line-based test host (answers, events in
// order, the masks in the store, skips and the log); the jobs in this process: app/ai_jobs_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/testing/ipc_client.h"
#include "core/json/record.h"
#include "core/json/value.h"
#include "core/testing/pictures.h"

namespace lumeto {
namespace {

using testing::run_ipc;
using testing::TempDir;

// Answers are keyed by request id, so their order does not matter; events keep the order in which
// they were printed.
struct Seen {
  std::map<uint64_t, json::Value> answers;
  std::vector<std::pair<std::string, json::Value>> events;
};

Seen parse(const testing::IpcRun& run) {
  Seen s;
  for (const std::string& l : run.lines) {
    // Output that is not a JSON object is passed over, and a line with an "event" key is never
    // taken for an answer.
    auto v = json::parse_file(l);
    if (!v || !v->is_object()) continue;
    if (const json::Value* e = v->find("event"))
      s.events.emplace_back(e->as_string(), *v->find("payload"));
    else if (v->find("id"))
      s.answers[v->find("id")->as_uint()] = *v;
  }
  return s;
}

// The paths go through to_json, which quotes and escapes them; `id` is the request's id, not the
// job's.
std::string start(int id, const std::vector<std::string>& paths, bool overwrite) {
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":"ai_remove_background","args":{"paths":)" + json::to_json(paths) +
         R"(,"overwrite":)" + (overwrite ? "true" : "false") + "}}";
}

TEST(AiCommands, AJobMasksSkipsAndReports) {
  TempDir t;
  Image clear(8, 6, PixelLayout::Rgba8);
  const std::string photo = t.put("photo.jpg", testing::encode_jpeg(testing::pattern_rgb(40, 30)));
  const std::string alpha = t.put("alpha.png", testing::encode_png(clear));
  const std::string gone = t / "gone.jpg";
  // Requests 2 and 3 are refused, one for an empty list and one for 5001 paths, just over the
  // limit of 5000. Neither uses up a job id, so request 4 gets job 1. It lists photo twice, but
  // the duplicate is dropped: the total is 3, made of one done, one skipped for its transparency
  // and one failed because the file does not exist.
  auto run = run_ipc(t.path(), {
                                   R"({"id":1,"cmd":"ai_status","args":{}})",
                                   R"({"id":2,"cmd":"ai_remove_background","args":{"paths":[],"overwrite":false}})",
                                   start(3, std::vector<std::string>(5001, photo), false),
                                   start(4, {photo, alpha, photo, gone}, false),
                               });
  ASSERT_EQ(run.exit_code, 0);
  Seen s = parse(run);
  const json::Value* status = s.answers.at(1).find("value");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->find("engine")->as_string(), "mediapipe-person");
  EXPECT_FALSE(status->find("jobRunning")->as_bool());
  EXPECT_EQ(s.answers.at(2).find("error")->as_string(), "No images selected");
  EXPECT_EQ(s.answers.at(3).find("error")->as_string(), "Too many images for one AI job (limit 5000)");
  EXPECT_EQ(s.answers.at(4).find("value")->as_uint(), 1u);

  // Each event becomes "phase:index" or "phase:index:status", so one comparison checks order,
  // numbering and results together. Loading carries index 0 and the pictures count from 1.
  std::vector<std::string> order;
  for (const auto& [name, p] : s.events) {
    if (name == "lumeto-ai") {
      const json::Value* st = p.find("status");
      order.push_back(p.find("phase")->as_string() + ":" + std::to_string(p.find("index")->as_uint()) +
                      (st && st->is_string() ? ":" + st->as_string() : ""));
    } else {
      // Whatever is not "lumeto-ai" lands here; an unexpected event would show up by its name in
      // the comparison below.
      order.push_back(name);
      EXPECT_EQ(p.find("done")->as_uint(), 1u);
      EXPECT_EQ(p.find("skippedAlpha")->as_uint(), 1u);
      EXPECT_EQ(p.find("failed")->as_uint(), 1u);
      EXPECT_EQ(p.find("total")->as_uint(), 3u);
      EXPECT_FALSE(p.find("cancelled")->as_bool());
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"loading:0", "start:1", "end:1:done", "start:2", "end:2:skipped-alpha",
                                             "start:3", "end:3:failed", "lumeto-ai-done"}));
}

// Each run_ipc is a separate run of the host over the same folder, so a mask reaches the next run
// only through the store on disk. The second run finds it and skips the picture; the third masks
// it again because overwrite is set.
TEST(AiCommands, AStoredMaskIsKeptOnlyWhileUsable) {
  TempDir t;
  const std::string photo = t.put("photo.jpg", testing::encode_jpeg(testing::pattern_rgb(40, 30)));
  const auto statuses = [&](const testing::IpcRun& run) {
    std::vector<std::string> out;
    for (const auto& [name, p] : parse(run).events)
      if (name == "lumeto-ai" && p.find("phase")->as_string() == "end") out.push_back(p.find("status")->as_string());
    return out;
  };
  EXPECT_EQ(statuses(run_ipc(t.path(), {start(1, {photo}, false)})), std::vector<std::string>{"done"});
  EXPECT_EQ(statuses(run_ipc(t.path(), {start(1, {photo}, false)})), std::vector<std::string>{"has-mask"});
  EXPECT_EQ(statuses(run_ipc(t.path(), {start(1, {photo}, true)})), std::vector<std::string>{"done"});
  // A group whose mask file is gone is masked again rather than skipped for ever.
  size_t removed = 0;
  // The search is recursive, so the test need not know how the store lays out its folders. Exactly
  // one removal also shows that the overwriting run replaced the mask instead of adding a second
  // one.
  for (const auto& e : std::filesystem::recursive_directory_iterator(t.path()))
    if (e.path().filename().string().find(".mask.png") != std::string::npos)
      removed += std::filesystem::remove(e.path());
  ASSERT_EQ(removed, 1u);
  EXPECT_EQ(statuses(run_ipc(t.path(), {start(1, {photo}, false)})), std::vector<std::string>{"done"});
}

TEST(AiCommands, CancelAnswersOnlyForTheRunningJob) {
  TempDir t;
  // No job was ever started here, so even the first id a job would get answers false.
  auto run = run_ipc(t.path(), {R"({"id":1,"cmd":"ai_cancel","args":{"jobId":1}})"});
  EXPECT_FALSE(parse(run).answers.at(1).find("value")->as_bool());
}

}  // namespace
}  // namespace lumeto

/*
 * Checks how start-up derives its values and what setup leaves on disk and in the registry. The
 * first tests call single helpers with tables of inputs: the next job id, the worker count and the
 * folders. The setup tests then run setup_app on an App whose folder resolver points into a
 * temporary folder, and look at the registered states and the surviving files. The last test
 * covers the thread that runs configuration, both its stack size and the way an exception on it
 * ends the process.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <fstream>
#include <limits>

#include "app/ai_jobs.h"
#include "app/app_state.h"
#include "app/testing/ipc_client.h"
#include "app/updater.h"

namespace lumeto {
namespace {

// The result is one above the largest usable id, so ids 3, 7 and 5 give 8. Only an unsigned
// integer id of an object directly in the top array counts; a file that does not parse whole gives
// 1, as a missing one does.
TEST(Startup, NextJobIdReadsTheHistoryLoosely) {
  testing::TempDir dir;
  const std::string path = dir / "job-history.json";
  struct Case {
    std::optional<std::string> file;  // none: no file
    uint64_t next;
  };
  // In the mixed row the nested id 50 is skipped, so 6 is the largest and 7 follows. An id one
  // past the 64-bit maximum is skipped too, which leaves 2 and gives 3.
  const std::vector<Case> cases = {
      {std::nullopt, 1},
      {"[]", 1},
      {R"({"id": 4})", 1},
      {R"([{"id": 3}, {"id": 7}, {"id": 5}])", 8},
      {R"([{"id": 2.0}, {"id": -4}, {"id": "9"}, {"id": 1e1}, {"id": null}])", 1},
      {R"(["x", 12, {"name": 1}, [{"id": 50}], {"id": 6, "total": "anything"}, {"id": 2}])", 7},
      {"[{\"id\": 3}] \t\r\n", 4},
      {"[{\"id\": 3}] x", 1},
      {"[{\"id\": 3}][]", 1},
      {"\xEF\xBB\xBF[{\"id\": 3}]", 1},
      {"[{\"id\": 3, \"note\": \"\xFF\"}]", 1},
      {"[{\"id\": 3}", 1},
      {R"([{"id": 1, "id": 9}])", 10},  // a repeated key keeps its later value
      {R"([{"id": 18446744073709551614}])", 18446744073709551615u},
      // Saturates: a wrap to 0 would give an id below every stored one.
      {R"([{"id": 18446744073709551615}])", 18446744073709551615u},
      {R"([{"id": 18446744073709551616}, {"id": 2}])", 3},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    if (c.file) std::ofstream(path, std::ios::binary) << *c.file;
    EXPECT_EQ(next_job_id_from_history(path), c.next) << (c.file ? *c.file : "<no file>");
  }
  // A name that cannot be read (here a folder: a read error even for root) starts at 1.
  std::filesystem::remove(path);
  // The last case leaves a regular file under this name, which has to go before a folder can take
  // it.
  std::filesystem::create_directory(path);
  EXPECT_EQ(next_job_id_from_history(path), 1u);
}

TEST(Startup, JobIdsNeverWrapToZeroAndStayDistinct) {
  AppState st(1073741824);
  EXPECT_EQ(st.take_job_id(), 1u);
  EXPECT_EQ(st.take_job_id(), 2u);
  // At the maximum, take_job_id hands out that value and stores 1, so 0 is stepped over and the
  // next two calls give 1 and 2.
  st.next_job_id = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(st.take_job_id(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(st.take_job_id(), 1u);
  EXPECT_EQ(st.take_job_id(), 2u);
}

TEST(Startup, DefaultWorkers) {
  // Pairs of processor count and expected workers: a count of 0 gives 2, others pass through up to
  // a cap of 4, so 16 gives 4.
  const std::vector<std::pair<uint64_t, uint64_t>> cases = {{0, 2}, {1, 1}, {3, 3}, {4, 4}, {16, 4}};
  for (auto [n, w] : cases) EXPECT_EQ(default_worker_count(n), w) << n;
  EXPECT_GE(logical_processor_count(), 1u);
  EXPECT_GT(total_physical_memory(), 0u);
}

TEST(Startup, FoldersFollowTheXdgVariables) {
  struct Case {
    const char *data, *cache, *state, *home;
    std::optional<AppFolders> want;
  };
  const std::string id = "/com.rwbrightel.lumeto";
  // In the last row data and cache are given, but the state folder has neither its variable nor
  // HOME to fall back on, so the whole resolution fails.
  const std::vector<Case> cases = {
      {"/x/data", "/x/cache", "/x/state", "/h", AppFolders{"/x/data" + id, "/x/cache" + id, "/x/state" + id + "/logs"}},
      {nullptr, nullptr, nullptr, "/h",
       AppFolders{"/h/.local/share" + id, "/h/.cache" + id, "/h/.local/state" + id + "/logs"}},
      // Relative and empty values are to be ignored; trailing slashes do not double.
      {"rel", "", "/s/", "/h/", AppFolders{"/h/.local/share" + id, "/h/.cache" + id, "/s" + id + "/logs"}},
      {"/d", "/c", nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    // A null pointer unsets the variable while "" sets it to an empty value; the two are distinct
    // inputs that must both lead to the fallback.
    auto set = [](const char* k, const char* v) { v ? ::setenv(k, v, 1) : ::unsetenv(k); };
    set("XDG_DATA_HOME", c.data);
    set("XDG_CACHE_HOME", c.cache);
    set("XDG_STATE_HOME", c.state);
    set("HOME", c.home);
    auto r = resolve_xdg_folders();
    ASSERT_EQ(r.ok(), c.want.has_value());
    if (!r) continue;
    EXPECT_EQ(r->data, c.want->data);
    EXPECT_EQ(r->cache, c.want->cache);
    EXPECT_EQ(r->log, c.want->log);
  }
}

TEST(Startup, SetupRegistersOneOfEachAndTidiesTheStores) {
  testing::TempDir dir;
  const std::string dead = std::to_string(testing::ended_process_id());
  // The name ends in the writer's process id and a serial; setup removes it because that process
  // has ended, while notes.txt beside it stays.
  const std::string left = dir.put("data/refine/0123456789abcdef.mask.tmp" + dead + "-0", "x");
  const std::string mine = dir.put("data/refine/notes.txt", "x");
  App app;
  app.resolve_folders = [&] {
    return Result<AppFolders, std::string>(AppFolders{dir / "data", dir / "cache", dir / "log"});
  };
  ASSERT_TRUE(setup_app(app).ok());
  auto st = app.states.get<AppState>();
  ASSERT_TRUE(st && app.states.get<AiRuntime>() && app.states.get<UpdateState>());
  EXPECT_EQ(st->next_job_id.load(), 1u);
  EXPECT_EQ(st->memory_budget.total(), budget_total_for_ram(st->total_ram));
  EXPECT_EQ(app.states.get<UpdateState>()->updates_dir, dir / "data/updates");
  // A second AppState is refused, and the lookup below must still return the very same object.
  EXPECT_FALSE(app.states.manage(std::make_shared<AppState>(1)));
  EXPECT_EQ(app.states.get<AppState>(), st);
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(mine));
}

// A write killed before its rename leaves its temporary; start-up removes the history's and the
// reports' own temporaries of writers that have ended, and nothing else.
TEST(Startup, SetupSweepsTheHistoryAndReportTemporariesOfEndedWriters) {
  testing::TempDir dir;
  const std::string dead = std::to_string(testing::ended_process_id());
  // This test's own process id stands for a writer that is still running.
  const std::string live = std::to_string(::getpid());
  struct Case {
    std::string name;  // under the data folder
    bool removed;
  };
  const std::vector<Case> cases = {
      {"job-history.tmp" + dead + "-0", true},
      {"job-history.tmp" + dead + "-17", true},
      {"job-history.json.tmp" + dead + "-3", true},  // the copy kept aside
      {"reports/job-12-1767225600.tmp" + dead + "-1", true},
      {"reports/job-1-0.tmp" + dead + "-0", true},
      {"job-history.tmp" + live + "-0", false},  // a live writer keeps its files
      {"reports/job-12-1767225600.tmp" + live + "-2", false},
      {"job-history.json", false},
      {"job-history.json.bak", false},
      {"reports/job-12-1767225600.txt", false},
      {"reports/job-12-x.tmp" + dead + "-1", false},  // not a report's name
      {"reports/notes.tmp" + dead + "-1", false},
      {"job-historyx.tmp" + dead + "-0", false},
      {"notes.tmp" + dead + "-0", false},
      {"job-history.tmp" + dead, false},  // no serial: not a temporary's name
  };
  // All files exist before the single setup run, so one sweep has to tell them apart.
  for (const Case& c : cases) dir.put("data/" + c.name, "[]");
  App app;
  app.resolve_folders = [&] {
    return Result<AppFolders, std::string>(AppFolders{dir / "data", dir / "cache", dir / "log"});
  };
  ASSERT_TRUE(setup_app(app).ok());
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(dir / "data/" + c.name), !c.removed) << c.name;
}

TEST(Startup, FailsWhenAFolderCannotBeMade) {
  testing::TempDir dir;
  // A regular file used as a parent folder makes creating "file/log" fail with ENOTDIR, which is
  // error 20 on Linux.
  std::ofstream(dir / "file") << "x";
  App app;
  app.resolve_folders = [&] {
    return Result<AppFolders, std::string>(AppFolders{dir / "data", dir / "cache", dir / "file/log"});
  };
  auto r = setup_app(app);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
  EXPECT_FALSE(app.states.get<AppState>());
}

TEST(Startup, ConfigurationThreadHasAnEightMebibyteStack) {
  size_t stack = 0;
  run_on_config_thread([&] {
    pthread_attr_t attr;
    // If the attributes cannot be read, stack stays 0 and the size check below fails.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
  });
  EXPECT_GE(stack, 8388608u);
  // EXPECT_EXIT runs the statement in a child process, so the exit with 101 does not end the test
  // run, and it matches the message against the child's standard error.
  EXPECT_EXIT(run_on_config_thread([] { throw std::runtime_error("no assets"); }), ::testing::ExitedWithCode(101),
              "configuration failed while being created: no assets");
}

}  // namespace
}  // namespace lumeto

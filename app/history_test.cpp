// The job history file: appends, the cap, damaged files kept aside, concurrent appends, and the
// start-up repair of repeated ids.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/history.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using testing::TempDir;

// Fields not set here keep JobRecord's defaults, so records built this way differ in id and start
// time alone.
JobRecord rec(uint64_t id, uint64_t started = 0) {
  JobRecord r;
  r.id = id;
  r.startedAt = started;
  r.outDir = "/out";
  return r;
}

std::vector<uint64_t> ids(const std::vector<JobRecord>& rs) {
  std::vector<uint64_t> out;
  for (const JobRecord& r : rs) out.push_back(r.id);
  return out;
}

// The ids rise from the front of the list, so stored(1, 3) is 1, 2, 3 and an id tells where its
// record stood. Tests that trim the list rely on this to see which end was cut.
std::vector<JobRecord> stored(uint64_t first_id, size_t n) {
  std::vector<JobRecord> rs;
  for (size_t i = 0; i < n; ++i) rs.push_back(rec(first_id + i));
  return rs;
}

TEST(History, AppendsNewestFirstAndKeepsAtMostTheLimit) {
  // 199 and 200 stored records lie on the two sides of the cap; 250 is a file already longer than
  // the program writes, which one append brings down to 200.
  struct Case {
    size_t stored;
    size_t written;
  } cases[] = {{0, 1}, {1, 2}, {199, 200}, {200, 200}, {250, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    TempDir t;
    // With nothing stored no file is put there, so the first case also covers an append that has
    // to create it.
    if (c.stored) t.put("job-history.json", write_history_pretty(stored(1, c.stored)));
    append_history(t.path(), t.path(), rec(1000));
    const std::vector<JobRecord> after = list_history(t.path());
    ASSERT_EQ(after.size(), c.written);
    EXPECT_EQ(after.front().id, 1000u);
    if (c.written > 1) {
      EXPECT_EQ(after[1].id, 1u);
      // The new record takes index 0 and moves the others back by one, so index k now holds id k.
      // With 250 stored, index 199 is the last one kept and holds id 199; ids 200 to 250 are
      // dropped.
      EXPECT_EQ(after.back().id, c.written - 1);
    }
    // Trimming a readable list is no damage, so no copy is kept aside.
    EXPECT_FALSE(std::filesystem::exists(t / "job-history.json.bak"));
  }
}

TEST(History, ADamagedFileIsKeptAsideBeforeItIsReplaced) {
  TempDir t;
  EXPECT_TRUE(list_history(t.path()).empty());
  t.put("job-history.json", "[{\"id\": 1, oops");
  EXPECT_TRUE(list_history(t.path()).empty());
  append_history(t.path(), t.path(), rec(7));
  EXPECT_EQ(ids(list_history(t.path())), std::vector<uint64_t>{7});
  EXPECT_EQ(testing::read_file(t / "job-history.json.bak"), "[{\"id\": 1, oops");
}

TEST(History, AnUnreadableFileIsNeverReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir t;
  const std::string path = t.put("job-history.json", write_history_pretty(stored(1, 3)));
  // The folder stays writable, so a rename over the file would still succeed; only the refusal to
  // replace what could not be read protects the three records.
  std::filesystem::permissions(path, std::filesystem::perms::none);
  append_history(t.path(), t.path(), rec(9));
  // Access has to come back before the check, since list_history answers an empty list for a file
  // it cannot open.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  EXPECT_EQ(ids(list_history(t.path())), (std::vector<uint64_t>{1, 2, 3}));
}

// Read errors (EISDIR, ELOOP) reach even root: they are values, never exceptions, and the file
// under the name is left as it is.
TEST(History, ANameThatCannotBeReadListsNothingAndIsLeftAlone) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
  } cases[] = {
      {"an empty folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
      {"a folder with a file",
       [](const std::string& p) {
         std::filesystem::create_directory(p);
         std::ofstream(p + "/x") << "[]";
       }},
      {"a link to itself", [](const std::string& p) { std::filesystem::create_symlink(p, p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string path = t / "job-history.json";
    c.make(path);
    EXPECT_TRUE(list_history(t.path()).empty());
    EXPECT_FALSE(repair_history_ids(path));
    append_history(t.path(), t.path(), rec(4));
    EXPECT_TRUE(list_history(t.path()).empty());
    // symlink_status looks at the name itself; following the link to itself would fail instead of
    // giving a type.
    EXPECT_NE(std::filesystem::symlink_status(path).type(), std::filesystem::file_type::regular);
    // The exact listing also proves that neither a backup nor a temporary was left behind.
    EXPECT_EQ(testing::names_in(t.path()), (std::vector<std::string>{"job-history.json", "lumeto.log"}));
    EXPECT_NE(testing::read_file(t / "lumeto.log").find("job history cannot be read; job 4 not recorded"),
              std::string::npos);
  }
}

TEST(History, ConcurrentAppendsKeepEveryRecord) {
  TempDir t;
  std::vector<std::thread> threads;
  // `i` is captured by value because the loop changes it while earlier threads still run; `t` may
  // be a reference, as every thread is joined before it goes.
  for (uint64_t i = 1; i <= 16; ++i) threads.emplace_back([&, i] { append_history(t.path(), t.path(), rec(i)); });
  for (std::thread& th : threads) th.join();
  std::vector<uint64_t> got = ids(list_history(t.path()));
  // The threads finish in no fixed order, so only the set of ids is compared. Sixteen records are
  // far below the cap, so a missing id can only be a lost append.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, ids(stored(1, 16)));
}

TEST(History, RepairRenumbersRepeatedIdsByStartTimeAndKeepsABackup) {
  struct Case {
    std::vector<JobRecord> in;
    bool repaired;
    // The expected ids in file order. Starts 300, 200, 100 rank 3, 2, 1 and the records keep their
    // places, giving 3, 2, 1; equal starts of 50 are numbered from the front. Ids 9, 2, 5 are
    // unsorted but distinct, so nothing changes.
    std::vector<uint64_t> out;
  } cases[] = {
      {{rec(5, 300), rec(5, 200), rec(3, 100)}, true, {3, 2, 1}},
      {{rec(4, 50), rec(4, 50)}, true, {1, 2}},
      {{rec(9, 1), rec(2, 2), rec(5, 3)}, false, {9, 2, 5}},
  };
  for (const Case& c : cases) {
    TempDir t;
    const std::string text = write_history_pretty(c.in);
    const std::string path = t.put("job-history.json", text);
    EXPECT_EQ(repair_history_ids(path), c.repaired);
    EXPECT_EQ(ids(list_history(t.path())), c.out);
    EXPECT_EQ(std::filesystem::exists(path + ".bak"), c.repaired);
    if (c.repaired) {
      EXPECT_EQ(testing::read_file(path + ".bak"), text);
    }
  }
  TempDir t;
  const std::string path = t.put("job-history.json", "not json");
  // Unlike an append, the repair leaves text it cannot parse under its own name.
  EXPECT_FALSE(repair_history_ids(path));
  EXPECT_EQ(testing::read_file(path), "not json");
}

TEST(History, RecordTakesTheSummaryAndCleansTheFolderText) {
  BatchSummary s;
  s.total = 10;
  s.succeeded = 3;
  s.failed = 1;
  s.skipped = 6;
  s.aborted = 2;
  s.cancelled = true;
  s.elapsedMs = 1234;
  s.inputBytes = 5;
  s.outputBytes = 6;
  // The byte 0xFF occurs nowhere in valid UTF-8, so it becomes the three bytes of U+FFFD while the
  // text before it stays.
  const JobRecord r = make_job_record(42, 1700000000, "/out/\xff", s, std::nullopt);
  EXPECT_EQ(r.id, 42u);
  EXPECT_EQ(r.startedAt, 1700000000u);
  // The finish time is read from the clock, so only a lower bound can be checked.
  EXPECT_GE(r.finishedAt, 1700000000u);
  EXPECT_EQ(r.outDir, "/out/\xEF\xBF\xBD");
  EXPECT_EQ(std::tie(r.total, r.succeeded, r.failed, r.skipped, r.aborted, r.elapsedMs, r.inputBytes, r.outputBytes),
            std::make_tuple(10u, 3u, 1u, 6u, 2u, 1234u, 5u, 6u));
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.reportPath);
}

}  // namespace
}  // namespace lumeto

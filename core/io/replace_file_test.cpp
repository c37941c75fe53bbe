/*
 * Runs replace_file in temporary folders and checks two things after it: the bytes under the
 * target's name and the list of names in the folder, where a leftover temporary would show. The
 * failure cases stop the call at different steps, and the last test has several threads replace
 * one target.
 */
#include "core/io/replace_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using testing::names_in;
using testing::read_file;
using testing::TempDir;

// The span borrows the string's bytes. A string made from a literal in the call's arguments lives
// until the full expression ends, which is long enough for replace_file.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(ReplaceFile, CreatesAndReplacesLeavingNoTemporary) {
  TempDir dir;
  const std::string target = dir / "job-history.json";
  ASSERT_TRUE(replace_file(target, bytes_of("[1]")).ok());
  EXPECT_EQ(read_file(target), "[1]");
  ASSERT_TRUE(replace_file(target, bytes_of("[2,3]")).ok());
  EXPECT_EQ(read_file(target), "[2,3]");
  // Empty content still replaces: the name stays, with zero bytes under it.
  ASSERT_TRUE(replace_file(target, bytes_of("")).ok());
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"job-history.json"}));
}

TEST(ReplaceFile, TemporaryNames) {
  const std::string pid = std::to_string(::getpid());
  struct Case {
    std::string target, temp;
  };
  const Case cases[] = {
      {"/d/key.mask.png", "/d/key.mask.tmp" + pid + "-7"},
      {"/d/key.meta", "/d/key.tmp" + pid + "-7"},
      {"/d/history", "/d/history.tmp" + pid + "-7"},
      {"/d/.hidden", "/d/.hidden.tmp" + pid + "-7"},
      {"/a.b/c", "/a.b/c.tmp" + pid + "-7"},
      {"plain.json", "plain.tmp" + pid + "-7"},
  };
  // The serial is passed in as 7, but the process id is read inside the function, so the expected
  // names are built from this process's own.
  for (const auto& c : cases) EXPECT_EQ(replace_temp_path(c.target, 7), c.temp) << c.target;
}

TEST(ReplaceFile, FailuresLeaveTheTargetAndNoTemporary) {
  TempDir dir;
  const std::string target = dir / "out.json";
  ASSERT_TRUE(replace_file(target, bytes_of("old")).ok());

  // The temporary belongs in the target's folder, so a missing folder already fails the open.
  auto missing = replace_file(dir / "no/such/out.json", bytes_of("x"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, IoError::Kind::notFound);

  // The length 2 keeps the NUL and the "x"; without it the string would end at the NUL and the
  // call would replace the target itself.
  auto nul = replace_file(target + std::string("\0x", 2), bytes_of("new"));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().message, "file name contained an unexpected NUL byte");

  // A folder under the name cannot be replaced by a file.
  std::filesystem::create_directory(dir / "taken.json");
  // Here the temporary is written and flushed in full, and only the rename fails.
  auto folder = replace_file(dir / "taken.json", bytes_of("new"));
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().os_code, EISDIR);

  // A write that fails part-way, as on a full disk.
  const std::string big(100000, 'x');
  auto failed = testing::with_file_size_limit(4096, [&] { return replace_file(target, bytes_of(big)); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().os_code, EFBIG);

  // Checked once, after all four failures.
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out.json", "taken.json"}));
}

TEST(ReplaceFile, ConcurrentReplacementsEachLandWhole) {
  TempDir dir;
  const std::string target = dir / "shared.bin";
  std::vector<std::string> contents;
  // Lengths run from 50000 to 53000 and each content has its own letter, so a mixed or cut-off
  // file equals none of them.
  for (int t = 0; t < 4; ++t) contents.push_back(std::string(50000 + 1000 * t, char('a' + t)));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        if (!replace_file(target, bytes_of(contents[size_t(t)])).ok()) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Which thread renames last is not fixed, so any one whole content passes.
  EXPECT_NE(std::find(contents.begin(), contents.end(), read_file(target)), contents.end());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"shared.bin"}));
}

}  // namespace
}  // namespace lumeto

#include "core/io/fs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "core/testing/child.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using testing::names_in;
using testing::read_file;
using testing::TempDir;

TEST(LocalFs, WriteNewIsExclusiveAndLeavesTheExistingFileAlone) {
  TempDir dir;
  LocalFs fs;
  const std::string out = dir / "out.jpg";
  ASSERT_TRUE(fs.write_new(out, "first", 5).ok());
  EXPECT_EQ(read_file(out), "first");

  auto again = fs.write_new(out, "second!", 7);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, IoError::Kind::alreadyExists);
  EXPECT_EQ(again.error().message, "File exists (os error 17)");
  EXPECT_EQ(read_file(out), "first");

  // A dangling symbolic link also holds the name.
  ASSERT_EQ(::symlink("nowhere", (dir / "link.jpg").c_str()), 0);
  EXPECT_EQ(fs.write_new(dir / "link.jpg", "x", 1).error().kind, IoError::Kind::alreadyExists);

  ASSERT_TRUE(fs.write_new(dir / "empty.png", "", 0).ok());
  EXPECT_EQ(read_file(dir / "empty.png"), "");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"empty.png", "link.jpg", "out.jpg"}));
}

TEST(LocalFs, WriteNewThatFailsLeavesNothing) {
  TempDir dir;
  LocalFs fs;
  auto missing = fs.write_new(dir / "no/such/folder/a.jpg", "x", 1);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, IoError::Kind::notFound);

  // A file-size limit makes the write fail part-way, as a full disk would.
  const std::string big(100000, 'x');
  auto failed = testing::with_file_size_limit(4096,
                                              [&] { return fs.write_new(dir / "big.jpg", big.data(), big.size()); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().os_code, EFBIG);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// The route tests run writers in children: this test binary again, for the same test, with the
// file-system shim preloaded (core/io/fs_test_shim.c) and the job in LUMETO_WRITE_NEW_JOB as
// "<size> <fill byte> <path>". The child's exit code: 0 written, 17 already exists, 1 other.
void write_if_child() {
  const char* job = std::getenv("LUMETO_WRITE_NEW_JOB");
  if (!job) return;
  std::istringstream in(job);
  size_t size = 0;
  char fill = 0;
  std::string path;
  in >> size >> fill >> path;
  const std::string data(size, fill);
  auto written = LocalFs().write_new(path, data.data(), data.size());
  std::_Exit(written.ok() ? 0 : written.error().kind == IoError::Kind::alreadyExists ? 17 : 1);
}

// Starts a writer with the shim failing `fail`; it kills itself once `kill_after` bytes (0: never)
// went to files.
pid_t start_writer(const std::string& fail, const std::string& path, size_t size, char fill, size_t kill_after) {
  std::vector<std::string> env = testing::fs_shim_env(LUMETO_FS_SHIM, fail);
  env.push_back("LUMETO_WRITE_NEW_JOB=" + std::to_string(size) + " " + fill + " " + path);
  if (kill_after) env.push_back("LUMETO_FS_SHIM_KILL_AFTER=" + std::to_string(kill_after));
  return testing::spawn_current_test(env);
}

// FAT and exFAT drives have neither unnamed temporaries nor links, and some drivers no no-replace
// rename: each route is forced and its writer killed part-way through a large file, at a point in
// its first write and at one where a route that wrote twice would be in its second; then two
// writers race for one name.
TEST(LocalFs, EveryWriteRouteLeavesNoPartialFileUnderTheName) {
  write_if_child();
  struct Route {
    const char* name;
    const char* fail;
    bool named_temporary;
  } routes[] = {
      {"unnamed temporary, then a link", "", false},
      {"named temporary, then a link", "tmpfile", true},
      {"named temporary, then a no-replace rename", "tmpfile,link", true},
      {"named temporary, then a rename under the writers' lock", "tmpfile,link,noreplace", true},
  };
  constexpr size_t kSize = 8 << 20;
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    TempDir dir;
    // Dead in its only write: nothing under the name, at most the writer's temporary.
    ASSERT_EQ(testing::child_exit(start_writer(route.fail, dir / "out.jpg", kSize, 'k', kSize / 3)), -SIGKILL);
    const std::vector<std::string> left = names_in(dir.path());
    if (route.named_temporary) {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_TRUE(left[0].starts_with(".lumeto-") && left[0].ends_with(".part")) << left[0];
    } else {
      EXPECT_TRUE(left.empty());
    }
    // Past the whole file's bytes: a writer that had to write it again would die with a part of
    // it under the name; one that writes once is done.
    const int code = testing::child_exit(start_writer(route.fail, dir / "again.jpg", kSize, 'g', kSize + kSize / 3));
    if (code == -SIGKILL) {
      EXPECT_FALSE(std::filesystem::exists(dir / "again.jpg"));
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(read_file(dir / "again.jpg"), std::string(kSize, 'g'));
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"again.jpg"})) << "the dead writer's temporary is gone";

    // Of two writers racing for one name, one writes it whole and the other is told it exists.
    const pid_t a = start_writer(route.fail, dir / "race.jpg", kSize, 'a', 0);
    const pid_t b = start_writer(route.fail, dir / "race.jpg", kSize, 'b', 0);
    std::vector<int> codes = {testing::child_exit(a), testing::child_exit(b)};
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{0, 17}));
    const std::string got = read_file(dir / "race.jpg");
    EXPECT_EQ(got.size(), kSize);
    EXPECT_TRUE(!got.empty() && got.find_first_not_of(got[0]) == std::string::npos);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"again.jpg", "race.jpg"}));
  }
}

TEST(LocalFs, ListingDoesNotFollowLinksButIsDirDoes) {
  TempDir dir;
  LocalFs fs;
  dir.put("real/inner.jpg", "x");
  dir.put("file.png", "y");
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "alias").c_str()), 0);

  auto entries = fs.read_dir(dir.path());
  ASSERT_TRUE(entries.ok());
  std::sort(entries->begin(), entries->end(), [](auto& a, auto& b) { return a.path < b.path; });
  ASSERT_EQ(entries->size(), 3u);  // never "." or ".."
  EXPECT_EQ((*entries)[0].path, dir / "alias");
  EXPECT_FALSE((*entries)[0].is_dir);
  EXPECT_EQ((*entries)[1].path, dir / "file.png");
  EXPECT_FALSE((*entries)[1].is_dir);
  EXPECT_EQ((*entries)[2].path, dir / "real");
  EXPECT_TRUE((*entries)[2].is_dir);

  EXPECT_TRUE(*fs.is_dir(dir / "alias"));
  EXPECT_TRUE(*fs.is_dir(dir / "real"));
  EXPECT_FALSE(*fs.is_dir(dir / "file.png"));

  auto gone = fs.is_dir(dir / "gone");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, IoError::Kind::notFound);
  EXPECT_EQ(gone.error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(fs.read_dir(dir / "gone").error().os_code, ENOENT);
  EXPECT_EQ(fs.read_dir(dir / "file.png").error().os_code, ENOTDIR);
  // A trailing separator is not doubled.
  EXPECT_EQ(fs.read_dir(dir.path() + "/real/")->at(0).path, dir.path() + "/real/inner.jpg");
}

TEST(LocalFs, ModifiedSecondsClampBefore1970) {
  TempDir dir;
  LocalFs fs;
  const std::string f = dir.put("a.jpg", "abc");
  struct Case {
    time_t sec;
    long nsec;
    uint64_t want;
  } cases[] = {{-86400, 0, 0}, {-1, 500000000, 0}, {0, 999999999, 0}, {1, 0, 1}, {1700000000, 700000000, 1700000000}};
  for (auto c : cases) {
    struct timespec times[2] = {{c.sec, c.nsec}, {c.sec, c.nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    EXPECT_EQ(*fs.modified_secs(f), c.want) << c.sec;
  }
  EXPECT_EQ(*fs.file_len(f), 3u);
  EXPECT_EQ(fs.file_len(dir / "nope").error().kind, IoError::Kind::notFound);
}

TEST(LocalFs, CreateDirAllAndReading) {
  TempDir dir;
  LocalFs fs;
  ASSERT_TRUE(fs.create_dir_all(dir / "a/b/c").ok());
  EXPECT_TRUE(*fs.is_dir(dir / "a/b/c"));
  EXPECT_TRUE(fs.create_dir_all(dir / "a/b/c/").ok());
  EXPECT_TRUE(fs.create_dir_all(dir / "a").ok());
  dir.put("file", "z");
  EXPECT_EQ(fs.create_dir_all(dir / "file").error().kind, IoError::Kind::alreadyExists);
  EXPECT_EQ(fs.create_dir_all(dir / "file/sub").error().os_code, ENOTDIR);

  const std::string f = dir.put("data.bin", "0123456789");
  auto reader = fs.open(f);
  ASSERT_TRUE(reader.ok());
  char buf[16];
  ASSERT_TRUE((*reader)->seek(6).ok());
  EXPECT_EQ(*(*reader)->read(buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(*(*reader)->read(buf, sizeof buf), 0u);
  EXPECT_EQ(fs.open(dir / "missing").error().message, "No such file or directory (os error 2)");
}

TEST(LocalFs, WholeFileReadsAnswerTheBytesOrTheError) {
  TempDir dir;
  dir.put("ten", "0123456789");
  dir.put("empty", "");
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string name;
    uint64_t limit;
    std::string bytes, error;  // the error's text when the read fails
  } cases[] = {
      {"ten", 10, "0123456789", ""},
      {"ten", 9, "", "file is larger than 9 bytes"},
      {"empty", 0, "", ""},
      {"folder", 100, "", "Is a directory (os error 21)"},  // a read error, which root meets too
      {"missing", 100, "", "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    auto got = read_whole_file(LocalFs(), dir / c.name, c.limit);
    ASSERT_EQ(got.ok(), c.error.empty()) << c.name;
    if (got)
      EXPECT_EQ(std::string(got->begin(), got->end()), c.bytes) << c.name;
    else
      EXPECT_EQ(got.error().message, c.error) << c.name;
  }
}

TEST(LocalFs, PathWithNulNamesNothing) {
  TempDir dir;
  LocalFs fs;
  dir.put("a.jpg", "abc");
  dir.put("d/inner.jpg", "x");
  using namespace std::string_literals;
  const std::string file = dir / "a.jpg\0/x"s, folder = dir / "d\0/x"s;
  const IoError want{IoError::Kind::other, 0, "file name contained an unexpected NUL byte"};
  auto same = [&](const IoError& got, const char* op) {
    EXPECT_EQ(got.kind, want.kind) << op;
    EXPECT_EQ(got.message, want.message) << op;
  };
  same(fs.open(file).error(), "open");
  same(fs.file_len(file).error(), "file_len");
  same(fs.modified_secs(file).error(), "modified_secs");
  same(fs.is_dir(folder).error(), "is_dir");
  same(fs.read_dir(folder).error(), "read_dir");
  same(fs.create_dir_all(dir / "new\0/x"s).error(), "create_dir_all");
  same(fs.write_new(dir / "out.jpg\0/x"s, "y", 1).error(), "write_new");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.jpg", "d"}));
}

}  // namespace
}  // namespace lumeto

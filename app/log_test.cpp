/*
 * Checks the format of log lines, rotation, logging without a file or folder, the panic texts and
 * the cutting of thread names. Tests that write a log use a temporary folder and match the line
 * with a regular expression, because the seconds at its start differ from run to run. Two tests
 * need a second process: one runs itself again as a child, the other lets a child die in
 * std::terminate and reads the log it left.
 */
#include "app/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/testing/ipc_client.h"
#include "core/parallel/thread_name.h"
#include "core/testing/child.h"

namespace lumeto {
namespace {

using testing::read_file;

TEST(Log, LineFormat) {
  struct Case {
    uint64_t secs;
    std::string level, text, line;
  };
  // A one-letter level is followed by five spaces: four fill its column of five characters and one
  // separates the text, even when the text is empty.
  const std::vector<Case> cases = {
      {1700000000, "INFO", "RW Lumeto started", "1700000000 INFO  RW Lumeto started\n"},
      {0, "WARN", "w", "0 WARN  w\n"},
      {5, "ERROR", "e", "5 ERROR e\n"},
      {5, "PANIC", "p", "5 PANIC p\n"},
      {5, "X", "", "5 X     \n"},
      {5, "INFO", "a\nb\n", "5 INFO  a | b | \n"},
      {5, "INFO", "a\r\nb\r", "5 INFO  a\r | b\r\n"},
      {5, "INFO", "\xE0\xB8\x81 \t\"", "5 INFO  \xE0\xB8\x81 \t\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_log_line(c.secs, c.level, c.text), c.line) << c.text;
}

TEST(Log, RotatesOnlyAboveTwoMebibytes) {
  struct Case {
    uint64_t size;
    bool rotates;
  };
  // 2097152 is the limit itself and must not rotate; one byte more moves the full file over the
  // older generation.
  for (const Case c : {Case{2097152, false}, Case{2097153, true}, Case{0, false}}) {
    testing::TempDir dir;
    const std::string log = dir / "lumeto.log", old = dir / "lumeto.log.1";
    std::ofstream(old) << "older";
    std::ofstream{log};
    // Extends the empty file with zero bytes, so without a rotation the new line is looked for
    // behind the first c.size bytes.
    std::filesystem::resize_file(log, c.size);
    append_log(dir.path(), "INFO", "next");
    const std::string now = read_file(log);
    if (c.rotates) {
      EXPECT_TRUE(std::regex_match(now, std::regex("[0-9]+ INFO  next\n"))) << c.size;
      EXPECT_EQ(std::filesystem::file_size(old), c.size);
    } else {
      EXPECT_GT(now.size(), c.size);
      EXPECT_TRUE(std::regex_match(now.substr(c.size), std::regex("[0-9]+ INFO  next\n"))) << c.size;
      EXPECT_EQ(read_file(old), "older");
    }
  }
}

TEST(Log, RecreatedAfterDeleteAndSilentWithoutFolder) {
  testing::TempDir dir;
  append_log(dir.path(), "INFO", "one");
  std::filesystem::remove(dir / "lumeto.log");
  append_log(dir.path(), "INFO", "two");
  EXPECT_TRUE(std::regex_match(read_file(dir / "lumeto.log"), std::regex("[0-9]+ INFO  two\n")));
  append_log(dir / "missing", "INFO", "lost");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Signals arriving while a line is written (writes cut short, or interrupted before any byte):
// the whole line still reaches the file. The writer is a child of this test with the file-system
// shim preloaded, which interrupts every other write and lets the rest through 3 bytes at a time.
TEST(Log, InterruptedAndShortWritesLoseNothingOfTheLine) {
  // Set only in the child's environment, so this branch runs there alone. _Exit leaves at once
  // with 0, without gtest's own ending, so the exit code tells the parent that append_log
  // returned.
  if (const char* dir = std::getenv("LUMETO_LOG_INTERRUPTED_DIR")) {
    append_log(dir, "WARN", "a line of some length, written in pieces");
    std::_Exit(0);
  }
  testing::TempDir dir;
  std::vector<std::string> env = testing::fs_shim_env(LUMETO_FS_SHIM, "interrupt");
  env.push_back("LUMETO_LOG_INTERRUPTED_DIR=" + dir.path());
  ASSERT_EQ(testing::child_exit(testing::spawn_current_test(env)), 0);
  EXPECT_TRUE(std::regex_match(read_file(dir / "lumeto.log"),
                               std::regex("[0-9]+ WARN  a line of some length, written in pieces\n")));
}

TEST(Log, PanicDescriptionNamesThreadPlaceAndMessage) {
  set_thread_name("panic-test");
  EXPECT_EQ((PanicInfo{"command x", "boom"}).description(), "thread 'panic-test' panicked at command x:\nboom");
  EXPECT_EQ((PanicInfo{"terminate", std::nullopt}).description(), "thread 'panic-test' panicked at terminate:");
  EXPECT_EQ(exception_message(std::make_exception_ptr(std::runtime_error("r"))), "r");
  EXPECT_EQ(exception_message(std::make_exception_ptr(std::string("s"))), "s");
  EXPECT_EQ(exception_message(std::make_exception_ptr(7)), std::nullopt);
}

TEST(Log, TerminateIsLoggedBeforeTheProcessEnds) {
  testing::TempDir dir;
  const std::string d = dir.path();
  // The block runs in a child process, so its hook and terminate handler do not stay behind for
  // other tests. Standard error shows the description with its line feed; the log has " | " in its
  // place.
  EXPECT_DEATH(
      {
        install_panic_logger(d);
        std::thread([] { throw std::runtime_error("from a worker"); }).join();
      },
      "panicked at terminate:\nfrom a worker");
  EXPECT_TRUE(std::regex_search(read_file(dir / "lumeto.log"),
                                std::regex("[0-9]+ PANIC thread '[^']+' panicked at terminate: \\| from a worker\n")));
}

TEST(ThreadName, LongNamesAreCutForTheKernel) {
  struct Case {
    std::string name, kept;
  };
  // The kernel takes 15 bytes and a final null. "lumeto-batch-" has 13, which leaves two digits;
  // 14 digits and a three-byte character make 17, and a cut at 15 would split the character.
  const std::vector<Case> cases = {
      {"lumeto-ai-1", "lumeto-ai-1"},
      {"lumeto-batch-18446744073709551615", "lumeto-batch-18"},
      {"123456789012345", "123456789012345"},
      {"12345678901234\xE0\xB8\x81", "12345678901234"},  // never half a character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kernel_thread_name(c.name), c.kept);
    std::thread([&] {
      set_thread_name(c.name);
      EXPECT_EQ(current_thread_name(), c.kept);
    }).join();
  }
}

}  // namespace
}  // namespace lumeto

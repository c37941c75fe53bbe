// Starting a program through the desktop seam: from its path or from the descriptor it was checked
// through, with its arguments as they are, and the system's text when it cannot start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/launcher.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using testing::TempDir;

std::string wait_for_file(const std::string& path) {
  for (int i = 0; i < 500 && !std::filesystem::exists(path + ".done"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DesktopLaunch, RunsAProgramFromItsPathOrItsCheckedDescriptor) {
  TempDir t;
  // /bin/cp is an ELF program, so it can also be executed from a descriptor opened close-on-exec.
  const std::string src = t.put("src.txt", "payload \"quoted\" $HOME");
  for (bool from_fd : {false, true}) {
    SCOPED_TRACE(from_fd ? "descriptor" : "path");
    const std::string out = t / (from_fd ? "fd.txt" : "path.txt");
    LaunchRequest r;
    r.kind = LaunchKind::runProgram;
    r.target = "/bin/sh";
    r.args = {"-c", "cp \"$0\" \"$1\" && touch \"$1.done\"", src, out};
    int fd = -1;
    if (from_fd) fd = r.programFd = ::open("/bin/sh", O_RDONLY | O_CLOEXEC);
    auto started = desktop_launch(r);
    if (fd >= 0) ::close(fd);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(wait_for_file(out), "payload \"quoted\" $HOME");
  }
}

TEST(FileUri, EncodesEveryByteButTheUnreservedOnes) {
  EXPECT_EQ(file_uri("/"), "file:///");
  EXPECT_EQ(file_uri("/Photos/shoot 1/a_b-c.~.jpg"), "file:///Photos/shoot%201/a_b-c.~.jpg");
  EXPECT_EQ(file_uri("/\xC3\xBC%#?\xFF"), "file:///%C3%BC%25%23%3F%FF");
}

TEST(DesktopLaunch, AProgramThatCannotStartAnswersTheSystemsText) {
  TempDir t;
  const std::string not_exec = t.put("plain.txt", "not a program");
  struct Case {
    std::string target;
    std::string text;
  } cases[] = {{t / "missing", "No such file or directory (os error 2)"},
               {not_exec, "Permission denied (os error 13)"}};
  for (const Case& c : cases) {
    LaunchRequest r;
    r.kind = LaunchKind::runProgram;
    r.target = c.target;
    auto started = desktop_launch(r);
    ASSERT_FALSE(started) << c.target;
    EXPECT_EQ(started.error(), c.text);
  }
}

}  // namespace
}  // namespace lumeto

#pragma once
// Test helper: the running test again, in a child process (this test binary with a filter naming
// the current test), told its job by entries of its environment; and how the child ended. A test
// that does so starts by asking whether it is that child (its job's variable set), does the job and
// ends the process; otherwise it is the parent. The child's standard output goes to /dev/null, its
// errors to the parent's. Spawned directly (posix_spawn), never through a shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace lumeto::testing {

// `env` entries ("NAME=value") are added to the parent's environment, each replacing the parent's
// entry of that name. Gives the child's id, or -1 when it could not be started.
inline pid_t spawn_current_test(const std::vector<std::string>& env) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> all;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const size_t eq = entry.find('=');
    const std::string_view name = entry.substr(0, eq == std::string_view::npos ? entry.size() : eq + 1);
    bool replaced = false;
    for (const std::string& mine : env) replaced = replaced || std::string_view(mine).starts_with(name);
    if (!replaced) all.emplace_back(entry);
  }
  all.insert(all.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : all) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {exe.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int err = ::posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return err == 0 ? pid : -1;
}

// The environment entries that preload the file-system shim (core/io/fs_test_shim.c, built at
// `shim`) into a child, failing what `fail` lists (its LUMETO_FS_SHIM_FAIL). The shim comes before
// the sanitizer's runtime in the list of libraries, which that runtime allows when told.
inline std::vector<std::string> fs_shim_env(const std::string& shim, const std::string& fail) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {
      std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
      "LD_PRELOAD=" + shim,
      "LUMETO_FS_SHIM_FAIL=" + fail,
  };
}

// Waits for the child: its exit code, or minus the signal that ended it (-1000 when there is none).
inline int child_exit(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace lumeto::testing

#pragma once
// Test helper: runs build/bin/lumeto-ipc (found beside the running test binary) in temporary XDG
// folders, feeds it request lines and collects every output line. Started with posix_spawn: no shell.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/tempdir.h"

namespace lumeto::testing {

struct IpcRun {
  int exit_code = -1;
  std::vector<std::string> lines;
};

// The three XDG variables point into `root` (d, c and s); `overrides` replace any of them.
inline IpcRun run_ipc(const std::string& root, const std::vector<std::string>& requests,
                      const std::vector<std::string>& overrides = {}) {
  const std::string exe = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumeto-ipc").string();
  std::vector<std::string> env = {"XDG_DATA_HOME=" + root + "/d", "XDG_CACHE_HOME=" + root + "/c",
                                  "XDG_STATE_HOME=" + root + "/s", "HOME=" + root};
  for (const std::string& o : overrides) {
    const std::string key = o.substr(0, o.find('=') + 1);
    for (std::string& e : env)
      if (e.rfind(key, 0) == 0) e = o;
  }
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "PATH"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  ::signal(SIGPIPE, SIG_IGN);  // a host that ends early must not take the test down with it
  int in_pipe[2], out_pipe[2];
  IpcRun run;
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) return run;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  std::string argv0 = exe;
  char* argv[] = {argv0.data(), nullptr};
  pid_t pid = -1;
  const int err = ::posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (err != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return run;
  }
  std::thread writer([&] {
    std::string all;
    for (const std::string& r : requests) all += r + "\n";
    const char* p = all.data();
    size_t left = all.size();
    while (left > 0) {
      const ssize_t n = ::write(in_pipe[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    ::close(in_pipe[1]);
  });
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(out_pipe[0]);
  writer.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) run.lines.push_back(l);
  return run;
}

}  // namespace lumeto::testing

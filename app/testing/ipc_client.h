#pragma once
// Test helper: runs build/bin/lumeto-ipc (found beside the running test binary) in temporary XDG
// folders, feeds it request lines and collects every output line, all at once (run_ipc) or in a
// conversation (IpcSession). Started with posix_spawn: no shell.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json/value.h"
#include "core/testing/tempdir.h"

namespace lumeto::testing {

struct IpcRun {
  int exit_code = -1;
  std::vector<std::string> lines;
  uint64_t peak_rss_bytes = 0;  // the host's largest resident size over its life
};

// The environment of a lumeto-ipc run: the three XDG variables point into `root` (d, c and s);
// `overrides` replace any of them or add variables of their own.
inline std::vector<std::string> ipc_environment(const std::string& root, const std::vector<std::string>& overrides) {
  std::vector<std::string> env = {"XDG_DATA_HOME=" + root + "/d", "XDG_CACHE_HOME=" + root + "/c",
                                  "XDG_STATE_HOME=" + root + "/s", "HOME=" + root};
  for (const std::string& o : overrides) {
    const std::string key = o.substr(0, o.find('=') + 1);
    bool replaced = false;
    for (std::string& e : env)
      if (e.rfind(key, 0) == 0) {
        e = o;
        replaced = true;
      }
    if (!replaced) env.push_back(o);
  }
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "PATH"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  return env;
}

inline std::string ipc_executable() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lumeto-ipc").string();
}

// A started lumeto-ipc: its pid (-1 when it could not start) and our ends of its input and output.
struct IpcProcess {
  pid_t pid = -1;
  int in = -1, out = -1;
};

inline IpcProcess spawn_ipc(const std::string& root, const std::vector<std::string>& overrides,
                            std::string exe = ipc_executable()) {
  ::signal(SIGPIPE, SIG_IGN);  // a host that ends early must not take the test down with it
  std::vector<std::string> env = ipc_environment(root, overrides);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  IpcProcess p;
  int in_pipe[2], out_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) return p;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  char* argv[] = {exe.data(), nullptr};
  const int err = ::posix_spawn(&p.pid, exe.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (err != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return IpcProcess{};
  }
  p.in = in_pipe[1];
  p.out = out_pipe[0];
  return p;
}

// A conversation with one lumeto-ipc process: requests written when the test chooses, output read
// line by line, so a test can act on what the program has said (cancel after the first file, kill
// it mid-job).
class IpcSession {
 public:
  // `overrides` as for ipc_environment; `executable` another build's lumeto-ipc.
  explicit IpcSession(const std::string& root, const std::vector<std::string>& overrides = {},
                      std::string executable = ipc_executable()) {
    const IpcProcess p = spawn_ipc(root, overrides, std::move(executable));
    pid_ = p.pid;
    in_ = p.in;
    out_ = p.out;
  }
  ~IpcSession() {
    close_input();
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  IpcSession(const IpcSession&) = delete;
  IpcSession& operator=(const IpcSession&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void send(const std::string& request) {
    const std::string line = request + "\n";
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(in_, line.data() + done, line.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // The next output line; false at the end of the output.
  bool next_line(std::string& line) {
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        lines_.push_back(line);
        return true;
      }
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }

  // Reads until a line contains `text`; false when the output ends first.
  bool read_until(const std::string& text) {
    for (std::string l; next_line(l);)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // Ends the input, reads the rest and waits for the exit code (-1 when killed).
  IpcRun finish() {
    close_input();
    for (std::string l; next_line(l);) {
    }
    IpcRun run;
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    run.lines = lines_;
    return run;
  }

  void kill_hard() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
  std::vector<std::string> lines_;
};

inline IpcRun run_ipc(const std::string& root, const std::vector<std::string>& requests,
                      const std::vector<std::string>& overrides = {}) {
  IpcRun run;
  const IpcProcess proc = spawn_ipc(root, overrides);
  if (proc.pid < 0) return run;
  const pid_t pid = proc.pid;
  std::thread writer([&] {
    std::string all;
    for (const std::string& r : requests) all += r + "\n";
    const char* p = all.data();
    size_t left = all.size();
    while (left > 0) {
      const ssize_t n = ::write(proc.in, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    ::close(proc.in);
  });
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(proc.out, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(proc.out);
  writer.join();
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  run.peak_rss_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) run.lines.push_back(l);
  return run;
}

// The answer line of request `id`, parsed with its keys in the order they were written; null when
// there is none.
inline json::Value ipc_answer(const IpcRun& run, uint64_t id) {
  for (const std::string& l : run.lines) {
    auto v = json::parse_file(l);
    if (!v || !v->is_object()) continue;
    const json::Value* i = v->find("id");
    if (i && i->type() == json::Value::Type::uint && i->as_uint() == id) return *v;
  }
  return {};
}

// The error text of an answer, or "<no error>".
inline std::string ipc_error(const json::Value& a) {
  const json::Value* e = a.is_object() ? a.find("error") : nullptr;
  return e && e->is_string() ? e->as_string() : "<no error>";
}

}  // namespace lumeto::testing

#pragma once
// Test helpers: a fresh folder under $TMPDIR, removed with everything in it when the object dies;
// reading a file or a folder's names; writes that fail part-way as on a full disk; the id of a
// process that has ended, as a killed writer leaves it in its temporaries' names.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lumeto::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumeto-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes `bytes` to the relative path, creating its folders.
  std::string put(const std::string& rel, const std::string& bytes) const {
    std::string p = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `f` while every file of the process is limited to `bytes` (a write past it fails with EFBIG
// instead of raising SIGXFSZ), and gives what `f` gave.
template <class F>
auto with_file_size_limit(rlim_t bytes, F&& f) {
  struct rlimit old;
  if (::getrlimit(RLIMIT_FSIZE, &old) != 0) std::abort();
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &small) != 0) std::abort();
  auto result = f();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  return result;
}

// A child that exits at once, reaped: its id names no process until the system hands it out again.
inline pid_t ended_process_id() {
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) ::_exit(0);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) std::abort();
  return child;
}

}  // namespace lumeto::testing

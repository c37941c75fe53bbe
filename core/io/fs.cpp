#include "core/io/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "core/io/path.h"

namespace lumeto {

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r: returns the text, which may or may not live in `buf`.
  const char* text = strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

IoError IoError::from_errno(int err) {
  IoError e;
  e.os_code = err;
  e.message = os_error_text(err);
  switch (err) {
    case ENOENT: e.kind = Kind::notFound; break;
    case EACCES:
    case EPERM: e.kind = Kind::permissionDenied; break;
    case EEXIST: e.kind = Kind::alreadyExists; break;
    default: e.kind = Kind::other; break;
  }
  return e;
}

namespace {

IoError last_error() { return IoError::from_errno(errno); }

bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

class FdReader final : public FileReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  ~FdReader() override { ::close(fd_); }
  FdReader(const FdReader&) = delete;
  FdReader& operator=(const FdReader&) = delete;

  IoResult<size_t> read(void* buf, size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return size_t(got);
      if (errno != EINTR) return last_error();
    }
  }
  IoResult<Ok> seek(uint64_t offset) override {
    if (offset > uint64_t(INT64_MAX)) return IoError::from_errno(EINVAL);
    if (::lseek(fd_, off_t(offset), SEEK_SET) < 0) return last_error();
    return Ok{};
  }

 private:
  int fd_;
};

IoResult<struct stat> stat_follow(const std::string& path) {
  if (has_nul(path)) return IoError::nul_in_path();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_error();
  return st;
}

// Closes `fd`, keeping errno of the failure being reported.
void close_keep_errno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

enum class Placed { done, failed, tryOther };

// An unnamed file in the target folder, given its name only once it is whole: if the process dies
// mid-write nothing ever appears under the name.
Placed write_via_tmpfile(const std::string& path, const void* data, size_t len) {
  int fd = ::open(path_parent(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Folders that do not exist or cannot be written fail the same way on every route.
    if (errno == ENOENT || errno == EACCES || errno == ENOTDIR || errno == EROFS || errno == ENOSPC) {
      return Placed::failed;
    }
    return Placed::tryOther;
  }
  if (!write_all(fd, data, len)) {
    close_keep_errno(fd);
    return Placed::failed;
  }
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    ::close(fd);
    return Placed::done;
  }
  const int err = errno;
  ::close(fd);
  errno = err;
  if (err == EEXIST || err == ENOSPC || err == EACCES || err == EROFS || err == EDQUOT) return Placed::failed;
  return Placed::tryOther;  // no /proc, or a file system without links
}

// Named temporaries: ".lumeto-<pid>-<n>.part" beside the target. The pid tells a later writer
// whether the one that made it is still alive.
constexpr std::string_view kTempPrefix = ".lumeto-";
constexpr std::string_view kTempSuffix = ".part";

// The pid in a temporary's name, or 0 when the name is not one of ours.
pid_t temp_owner(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return 0;
  return temp_writer_pid(name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size()));
}

// A writer killed mid-write leaves its temporary behind. The first time this process writes into
// a folder by name, it removes the temporaries of processes that no longer exist (a pid that is
// alive, even of another user, keeps its file).
void remove_dead_writers_temporaries(const std::string& dir) {
  static std::mutex mu;
  static std::set<std::string> done;
  {
    std::lock_guard lock(mu);
    if (!done.insert(dir).second) return;
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const pid_t self = ::getpid();
  while (struct dirent* e = ::readdir(d)) {
    const pid_t owner = temp_owner(e->d_name);
    if (owner <= 0 || owner == self || !temp_writer_gone(owner)) continue;
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

bool unsupported(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL; }

// Gives the whole temporary its final name, never replacing an entry of that name: an exclusive
// link, else a no-replace rename, else (file systems with neither, such as some FAT drivers) a
// rename checked under the lock of every writer of this program: this process's and the folder's.
bool place_temp(const std::string& tmp, const std::string& path) {
  if (::link(tmp.c_str(), path.c_str()) == 0) {
    ::unlink(tmp.c_str());
    return true;
  }
  if (!unsupported(errno)) return false;
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (!unsupported(errno)) return false;
  static std::mutex mu;
  std::lock_guard lock(mu);
  const int dir = ::open(path_parent(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  // Where the folder cannot be locked, this process's lock still keeps its own workers apart.
  const bool locked = ::flock(dir, LOCK_EX) == 0;
  struct stat st;
  bool placed = false;
  if (::lstat(path.c_str(), &st) == 0)
    errno = EEXIST;
  else if (errno == ENOENT)
    placed = ::rename(tmp.c_str(), path.c_str()) == 0;
  const int err = errno;
  if (locked) ::flock(dir, LOCK_UN);
  ::close(dir);
  errno = err;
  return placed;
}

// A named temporary file beside the target, written whole, then placed. No partial file ever has
// the final name; one killed mid-write stays as a temporary until the next writer removes it.
Placed write_via_temp_name(const std::string& path, const void* data, size_t len) {
  static std::atomic<unsigned> counter{0};
  const std::string dir = path_parent(path);
  remove_dead_writers_temporaries(dir);
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = join_path(dir, std::string(kTempPrefix) + std::to_string(::getpid()) + "-" +
                             std::to_string(counter.fetch_add(1)) + std::string(kTempSuffix));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Placed::failed;
  }
  if (fd < 0) return Placed::failed;
  bool ok = write_all(fd, data, len).ok();
  if (ok)
    ok = ::close(fd) == 0;
  else
    close_keep_errno(fd);
  if (ok) ok = place_temp(tmp, path);
  if (ok) return Placed::done;
  const int err = errno;
  ::unlink(tmp.c_str());
  errno = err;
  return Placed::failed;
}

}  // namespace

IoResult<Ok> write_all(int fd, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    const ssize_t put = ::write(fd, p, len);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return last_error();
    if (put == 0) {
      errno = EIO;
      return last_error();
    }
    p += put;
    len -= size_t(put);
  }
  return Ok{};
}

IoResult<Ok> create_dir_all(const std::string& path, mode_t mode) {
  if (has_nul(path)) return IoError::nul_in_path();
  if (path.empty()) return Ok{};
  const auto is_folder = [&path] {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  if (::mkdir(path.c_str(), mode) == 0) return Ok{};
  const int err = errno;
  if (err == EEXIST || err == EISDIR) return is_folder() ? IoResult<Ok>(Ok{}) : IoError::from_errno(err);
  if (err != ENOENT) return IoError::from_errno(err);
  // The parent chain is missing: create it, then this folder (another thread may win the race).
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return IoError::from_errno(err);
  if (auto parent = create_dir_all(trimmed.substr(0, slash), mode); !parent) return parent.error();
  if (::mkdir(path.c_str(), mode) == 0) return Ok{};
  if (errno == EEXIST && is_folder()) return Ok{};
  return last_error();
}

pid_t temp_writer_pid(std::string_view pid_dash_serial) {
  const std::string_view name = pid_dash_serial;
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return 0;
  if (name.find_first_not_of("0123456789-") != std::string_view::npos ||
      name.find('-', dash + 1) != std::string_view::npos) {
    return 0;
  }
  long pid = 0;
  for (char c : name.substr(0, dash)) {
    pid = pid * 10 + (c - '0');
    if (pid > 0x7fffffff) return 0;
  }
  return static_cast<pid_t>(pid);
}

bool temp_writer_gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

IoResult<std::vector<uint8_t>> read_whole_file(const FileSystem& fs, const std::string& path, uint64_t limit) {
  auto reader = fs.open(path);
  if (!reader) return reader.error();
  std::vector<uint8_t> out;
  constexpr size_t CHUNK = 65536;
  for (;;) {
    if (out.size() > limit) return IoError::too_large(limit);
    const size_t had = out.size();
    out.resize(had + CHUNK);
    auto got = (*reader)->read(out.data() + had, CHUNK);
    if (!got) return got.error();
    out.resize(had + *got);
    if (*got == 0) break;
    // The length is asked once the first read worked, so that a folder fails as a folder, not as
    // a large file.
    if (had == 0) {
      if (auto len = fs.file_len(path); len) {
        if (*len > limit) return IoError::too_large(limit);
        out.reserve(size_t(*len) + 1);
      }
    }
  }
  out.shrink_to_fit();
  return out;
}

IoResult<std::unique_ptr<FileReader>> LocalFs::open(const std::string& path) const {
  if (has_nul(path)) return IoError::nul_in_path();
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  return std::unique_ptr<FileReader>(new FdReader(fd));
}

IoResult<uint64_t> LocalFs::file_len(const std::string& path) const {
  auto st = stat_follow(path);
  if (!st) return st.error();
  return uint64_t(st->st_size);
}

IoResult<uint64_t> LocalFs::modified_secs(const std::string& path) const {
  auto st = stat_follow(path);
  if (!st) return st.error();
  // A time before 1970 has a negative second count (also for -0.5 s: tv_sec -1, tv_nsec 5e8).
  const time_t secs = st->st_mtim.tv_sec;
  return secs < 0 ? uint64_t(0) : uint64_t(secs);
}

IoResult<std::vector<FsEntry>> LocalFs::read_dir(const std::string& path) const {
  if (has_nul(path)) return IoError::nul_in_path();
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return last_error();
  std::vector<FsEntry> entries;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (!e) {
      if (errno != 0) {
        IoError err = last_error();
        ::closedir(dir);
        return err;
      }
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      // Some file systems leave the type out of the listing; ask without following links.
      struct stat st;
      is_dir = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(FsEntry{join_path(path, e->d_name), is_dir});
  }
  ::closedir(dir);
  return entries;
}

IoResult<bool> LocalFs::is_dir(const std::string& path) const {
  auto st = stat_follow(path);
  if (!st) return st.error();
  return bool(S_ISDIR(st->st_mode));
}

IoResult<Ok> LocalFs::create_dir_all(const std::string& path) const { return lumeto::create_dir_all(path, 0777); }

IoResult<Ok> LocalFs::write_new(const std::string& path, const void* data, size_t len) const {
  if (has_nul(path)) return IoError::nul_in_path();
  // A taken name fails at once, before any bytes are written; the final link or exclusive
  // creation is what actually guarantees that nothing is overwritten.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return IoError::from_errno(EEXIST);
  for (auto route : {write_via_tmpfile, write_via_temp_name}) {
    switch (route(path, data, len)) {
      case Placed::done: return Ok{};
      case Placed::failed: return last_error();
      case Placed::tryOther: break;
    }
  }
  return last_error();
}

}  // namespace lumeto

#include "core/io/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace lumeto {
namespace {

// Removes the temporary and gives the error that made the call fail.
IoError abandon(const std::string& tmp, int fd, IoError err) {
  if (fd >= 0) ::close(fd);
  ::unlink(tmp.c_str());
  return err;
}
IoError abandon(const std::string& tmp, int fd, int err) { return abandon(tmp, fd, IoError::from_errno(err)); }

}  // namespace

void remove_abandoned_temporaries(const std::string& dir, const std::function<bool(std::string_view stem)>& ours) {
  if (dir.find('\0') != std::string::npos) return;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const pid_t self = ::getpid();
  while (struct dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    const size_t tmp = name.rfind(".tmp");
    if (tmp == std::string_view::npos) continue;
    const pid_t owner = temp_writer_pid(name.substr(tmp + 4));
    if (owner <= 0 || owner == self || !ours(name.substr(0, tmp))) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (temp_writer_gone(owner)) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

std::string replace_temp_path(const std::string& path, unsigned long serial) {
  const size_t slash = path.find_last_of('/');
  const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  // A dot that starts the name (".hidden") or sits in a folder name is no extension.
  const bool has_ext = dot != std::string::npos && dot > name_at;
  std::string out = has_ext ? path.substr(0, dot) : path;
  out += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial);
  return out;
}

IoResult<std::string> write_temporary(const std::string& path, std::span<const uint8_t> bytes) {
  if (path.find('\0') != std::string::npos) return IoError::nul_in_path();
  static std::atomic<unsigned long> serial{0};
  std::string tmp;
  int fd = -1;
  // A leftover of an earlier process with a recycled id may hold a name: take the next one.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = replace_temp_path(path, serial.fetch_add(1));
    do {
      fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) return IoError::from_errno(errno);
  }
  if (fd < 0) return IoError::from_errno(EEXIST);

  if (auto written = write_all(fd, bytes.data(), bytes.size()); !written) return abandon(tmp, fd, written.error());
  // Without the flush a crash soon after the rename can leave the name holding an empty file.
  if (::fsync(fd) != 0) return abandon(tmp, fd, errno);
  if (::close(fd) != 0) return abandon(tmp, -1, errno);
  return tmp;
}

IoResult<Ok> replace_file(const std::string& path, std::span<const uint8_t> bytes) {
  auto tmp = write_temporary(path, bytes);
  if (!tmp) return tmp.error();
  if (::rename(tmp->c_str(), path.c_str()) != 0) return abandon(*tmp, -1, errno);
  return Ok{};
}

IoResult<Ok> flush_folder(const std::string& dir) {
  if (dir.find('\0') != std::string::npos) return IoError::nul_in_path();
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return IoError::from_errno(errno);
  const int flushed = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (flushed != 0) return IoError::from_errno(err);
  return Ok{};
}

}  // namespace lumeto

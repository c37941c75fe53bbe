#pragma once
// FileSystem: the core's door to the user's files: pictures, logos, mask pictures, input folders,
// the output folder and output files, and the reads of stored mask state. LocalFs is the one over
// the local file system; the application owns one and hands every core call a reference, and a
// caller with bytes already in memory may hand a reader of its own (SpanReader). It holds no state
// and any number of threads may use it at once.
//
// The program's own files go to the operating system directly: stored state is replaced through
// replace_file (core/io/replace_file.h), the mask store renames its groups and removes its files
// itself, the preview cache lists and removes its entries itself, and the update download writes,
// checks and renames its file itself.
//
// Paths are UTF-8 text with "/" as the only separator (core/io/path.h). Every failure is an IoError
// carrying the operating system's classification and its display text, os_error_text
// ("No such file or directory (os error 2)").
//
// Below the interface, the descriptor-level basics the rest of the program shares: write_all and
// create_dir_all with a mode of the caller's choosing.
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace lumeto {

// The operating system's text for an error number: "<description> (os error <number>)". The one
// spelling of a system error wherever the program reports one.
std::string os_error_text(int err);

struct IoError {
  enum class Kind : uint8_t { notFound, permissionDenied, alreadyExists, unexpectedEof, tooLarge, other };
  Kind kind = Kind::other;
  int os_code = 0;      // errno, 0 when the error did not come from the system
  std::string message;  // display text

  static IoError from_errno(int err);
  static IoError unexpected_eof() { return {Kind::unexpectedEof, 0, "failed to fill whole buffer"}; }
  // The system reads a path only up to its first NUL, so "a.jpg\0/x" would name a.jpg itself: such
  // a path names nothing and is refused, with this error, before any call.
  static IoError nul_in_path() { return {Kind::other, 0, "file name contained an unexpected NUL byte"}; }
  static IoError too_large(uint64_t limit) {
    return {Kind::tooLarge, 0, "file is larger than " + std::to_string(limit) + " bytes"};
  }
};

template <class T>
using IoResult = Result<T, IoError>;

// An open file: reads bytes and seeks to absolute offsets. Unbuffered; callers add their own buffer.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // Reads up to n bytes; returns the count read (0 at the end of the file).
  virtual IoResult<size_t> read(void* buf, size_t n) = 0;
  virtual IoResult<Ok> seek(uint64_t offset) = 0;
};

// Bytes already in memory, read as a file; the bytes must outlive the reader.
class SpanReader final : public FileReader {
 public:
  explicit SpanReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  IoResult<size_t> read(void* buf, size_t n) override {
    const size_t k = std::min(n, bytes_.size() - pos_);
    if (k) std::memcpy(buf, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  IoResult<Ok> seek(uint64_t offset) override {
    pos_ = size_t(std::min<uint64_t>(offset, bytes_.size()));
    return Ok{};
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

struct FsEntry {
  std::string path;  // the listed folder joined with the entry's name
  bool is_dir = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual IoResult<std::unique_ptr<FileReader>> open(const std::string& path) const = 0;
  virtual IoResult<uint64_t> file_len(const std::string& path) const = 0;
  // Last modification, whole seconds since 1970 (0 for earlier times).
  virtual IoResult<uint64_t> modified_secs(const std::string& path) const = 0;
  // Entries in the order the system lists them, never "." or ".."; a symbolic link is never a folder.
  virtual IoResult<std::vector<FsEntry>> read_dir(const std::string& path) const = 0;
  // Follows links; a folder by the folder rule.
  virtual IoResult<bool> is_dir(const std::string& path) const = 0;
  // LocalFs makes the missing folders as the free create_dir_all below does, with mode 0777.
  virtual IoResult<Ok> create_dir_all(const std::string& path) const = 0;
  // Creates the file exclusively and writes it whole. Fails with alreadyExists and touches nothing
  // when the name is taken; never leaves a partly written file under the name, even if the process
  // dies mid-write. The bytes go to a temporary that gets the name only when whole: an unnamed one
  // where the file system has them, else ".lumeto-<pid>-<n>.part" beside the target, placed by a
  // link, a no-replace rename or (FAT drivers with neither) a rename checked under the lock of every
  // writer of the program. A writer killed mid-write leaves such a temporary; the first write of a
  // later process into that folder removes the temporaries whose process is gone.
  virtual IoResult<Ok> write_new(const std::string& path, const void* data, size_t len) const = 0;
};

// The program's one whole-file read: every byte of the file through `fs`, or the IoError that
// stopped it (a folder under the name fails as "Is a directory"). A file of more than `limit`
// bytes is refused, by its length after the first read and again should it grow while being read,
// with IoError::too_large (kind tooLarge, "file is larger than <limit> bytes"). Read errors are
// values, never exceptions.
IoResult<std::vector<uint8_t>> read_whole_file(const FileSystem& fs, const std::string& path, uint64_t limit);

// Writes all `len` bytes to `fd`, going on after short writes and interrupted calls (EINTR), so a
// signal arriving mid-write loses nothing. Fails with the error of the write that failed (errno
// keeps its number too); a write that makes no progress fails as EIO.
IoResult<Ok> write_all(int fd, const void* data, size_t len);

// Creates the folder and every missing parent, each new one with `mode` (less the umask); a folder
// that already exists is success and keeps its mode. Fails with the error that stopped it, also
// when a file holds the name of the folder or of a parent; another thread or process creating the
// same folder at once is no failure.
IoResult<Ok> create_dir_all(const std::string& path, mode_t mode);

// What the sweeps of temporaries left by killed writers share. The writer's process id in the
// "<pid>-<serial>" part of a temporary's name (decimal digits each), else 0.
pid_t temp_writer_pid(std::string_view pid_dash_serial);
// True only when no process of this id exists: a live one, even of another user, keeps its files.
bool temp_writer_gone(pid_t pid);

class LocalFs final : public FileSystem {
 public:
  IoResult<std::unique_ptr<FileReader>> open(const std::string& path) const override;
  IoResult<uint64_t> file_len(const std::string& path) const override;
  IoResult<uint64_t> modified_secs(const std::string& path) const override;
  IoResult<std::vector<FsEntry>> read_dir(const std::string& path) const override;
  IoResult<bool> is_dir(const std::string& path) const override;
  IoResult<Ok> create_dir_all(const std::string& path) const override;
  IoResult<Ok> write_new(const std::string& path, const void* data, size_t len) const override;
};

}  // namespace lumeto

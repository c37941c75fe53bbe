/*
 * Fetches an installer into a private folder under a temporary name, checks it against the
 * manifest and gives it its final name, then later reopens and checks it again for starting. Both
 * checks end in the same descriptor-based hash and case-blind digest comparison. The second check
 * is needed because time passes between download and start, and it trusts only the descriptor it
 * returns. Nothing is kept in memory between the two steps; the path and the manifest link them.
 */
#include "core/update/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/io/fs.h"
#include "core/io/path.h"
#include "core/update/crypto.h"

namespace lumeto {
namespace {

// Hashing memory stays at this size whatever the file's length.
constexpr size_t kPieceBytes = 65536;

// Ignores ASCII case, because a manifest may write its digest in capitals while encode_hex_lower
// does not.
bool digest_matches(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Reads the open file from its start.
Result<std::string, UpdateErrorKind> fd_sha256_hex(int fd) {
  Sha256 sha;
  std::vector<uint8_t> buf(kPieceBytes);
  off_t at = 0;
  for (;;) {
    // pread leaves the descriptor's own offset alone, so the one handed out by
    // open_verified_installer still stands at the start. With full reads, 200000 bytes arrive as
    // three pieces of 65536 and one of 3392, then a zero ends the loop.
    const ssize_t got = ::pread(fd, buf.data(), buf.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return UpdateErrorKind::ioError;
    if (got == 0) break;
    if (!sha.update({buf.data(), static_cast<size_t>(got)})) return UpdateErrorKind::ioError;
    at += got;
  }
  auto digest = sha.finish();
  if (!digest) return UpdateErrorKind::ioError;
  return encode_hex_lower(*digest);
}

int open_read(const std::string& path) {
  int fd;
  do {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string sanitize_version(std::string_view version) {
  std::string out;
  for (char c : version) {
    // Works byte by byte, so each byte of a multi-byte UTF-8 character is dropped. Without "/" the
    // result cannot name another folder.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.';
    if (keep) out += c;
  }
  return out;
}

std::string installer_file_name(std::string_view version) {
  return "RW-Lumeto-" + sanitize_version(version) + "-setup";
}

Status<UpdateErrorKind> ensure_private_folder(const std::string& folder) {
  // c_str() would end at an embedded NUL and the calls below would act on a shorter path.
  if (folder.find('\0') != std::string::npos) return UpdateErrorKind::ioError;
  if (!create_dir_all(path_parent(folder), 0777)) return UpdateErrorKind::ioError;
  // An existing entry is accepted for now; the lstat below decides whether it is usable.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return UpdateErrorKind::ioError;
  struct stat st {};
  // lstat reports a link as a link, so a link to a folder fails the directory test, and a folder
  // owned by someone else is refused.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return UpdateErrorKind::ioError;
  // Needed for a folder that existed with other permissions, or when the umask removed owner bits.
  if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return UpdateErrorKind::ioError;
  return Ok{};
}

Result<std::string, UpdateErrorKind> file_sha256_hex(const std::string& path) {
  const int fd = open_read(path);
  if (fd < 0) return UpdateErrorKind::ioError;
  auto hex = fd_sha256_hex(fd);
  ::close(fd);
  return hex;
}

Result<std::string, UpdateErrorKind> download_update(UpdateTransport& transport, const Manifest& manifest,
                                                     const std::string& folder) {
  if (auto made = ensure_private_folder(folder); !made) return made.error();
  const std::string final_path = folder + "/" + installer_file_name(manifest.version);
  // In the same folder as the final name, so the rename stays within one file system. A leftover
  // from an earlier run is removed first.
  const std::string part = final_path + ".part";
  ::unlink(part.c_str());
  // A lambda, so that each failure inside returns to one place that removes the ".part" file.
  auto attempt = [&]() -> Status<UpdateErrorKind> {
    auto written = transport.download_to_file(manifest.url, part, manifest.size);
    if (!written) return written.error();
    if (*written != manifest.size) return UpdateErrorKind::downloadFailed;
    struct stat st {};
    // Checks what is on disk as well as the count the transport reported, before spending time on
    // the hash.
    if (::lstat(part.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != manifest.size)
      return UpdateErrorKind::downloadFailed;
    auto digest = file_sha256_hex(part);
    if (!digest) return digest.error();
    if (!digest_matches(*digest, manifest.sha256)) return UpdateErrorKind::integrityFailed;
    // Executable only once verified; it is started from a descriptor, never through a shell.
    if (::chmod(part.c_str(), 0755) != 0) return UpdateErrorKind::ioError;
    ::unlink(final_path.c_str());
    if (::rename(part.c_str(), final_path.c_str()) != 0) return UpdateErrorKind::ioError;
    return Ok{};
  };
  if (auto done = attempt(); !done) {
    ::unlink(part.c_str());
    return done.error();
  }
  return final_path;
}

VerifiedInstaller::~VerifiedInstaller() {
  // -1 marks a failed open or an object that was moved from; neither owns a descriptor.
  if (fd_ >= 0) ::close(fd_);
}

Result<VerifiedInstaller, UpdateErrorKind> open_verified_installer(const std::string& path, const Manifest& manifest) {
  // Wrapped at once, so each early return below closes it.
  VerifiedInstaller file(open_read(path));
  if (file.fd() < 0) return UpdateErrorKind::ioError;
  struct stat st {};
  // Inspects the open file and not the path, which may name something else by now.
  if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return UpdateErrorKind::ioError;
  if (static_cast<uint64_t>(st.st_size) != manifest.size) return UpdateErrorKind::integrityFailed;
  auto digest = fd_sha256_hex(file.fd());
  if (!digest) return digest.error();
  if (!digest_matches(*digest, manifest.sha256)) return UpdateErrorKind::integrityFailed;
  return file;
}

}  // namespace lumeto

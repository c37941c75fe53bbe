#pragma once
// The downloaded installer: where it is stored, how it is fetched and checked, and the one open
// file through which it is checked and then started.
//
// Layout: `folder` (the updates folder's private subfolder, mode 0700, owned by this user) holds
// installer_file_name(version), an executable (mode 0755) that is started with an argument vector;
// while it downloads it is "<name>.part". Nothing removes the installers of earlier versions.
//
// download_update streams the body through one 64 KiB buffer, checks its length and SHA-256, and
// only then renames the ".part" file to the final name: no partial or unverified file ever carries
// the final name, and a failed download leaves no ".part" file behind (its removal may fail
// silently). open_verified_installer checks size and digest through a descriptor it then hands out,
// so the bytes that were checked are the bytes that run (fexecve), even if the name is swapped.
//
// Any thread; two downloads of one version at once are not supported (the page serialises them).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/update/manifest.h"
#include "core/update/transport.h"

namespace lumeto {

// Keeps ASCII letters, digits, "-" and "."; drops every other character.
std::string sanitize_version(std::string_view version);
// "RW-Lumeto-" + sanitize_version(version) + "-setup".
std::string installer_file_name(std::string_view version);

// Creates `folder` (and its parents) as a folder of this user's alone: mode 0700, no link.
Status<UpdateErrorKind> ensure_private_folder(const std::string& folder);

// 64 lower-case hexadecimal digits; ioError when the file cannot be opened or read.
Result<std::string, UpdateErrorKind> file_sha256_hex(const std::string& path);

// The installer's final path in `folder`.
Result<std::string, UpdateErrorKind> download_update(UpdateTransport& transport, const Manifest& manifest,
                                                     const std::string& folder);

// An open, read-only descriptor of a file whose size and SHA-256 match the manifest; closed when the
// object dies.
class VerifiedInstaller {
 public:
  explicit VerifiedInstaller(int fd) : fd_(fd) {}
  VerifiedInstaller(VerifiedInstaller&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  VerifiedInstaller& operator=(VerifiedInstaller&&) = delete;
  VerifiedInstaller(const VerifiedInstaller&) = delete;
  ~VerifiedInstaller();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// ioError when the file cannot be opened or inspected (a link is not followed); integrityFailed
// when its size or digest differs from the manifest.
Result<VerifiedInstaller, UpdateErrorKind> open_verified_installer(const std::string& path, const Manifest& manifest);

}  // namespace lumeto

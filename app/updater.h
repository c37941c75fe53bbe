#pragma once
// The updater's state and its steps over it: the status, the check that
// replaces the pending update, the download that adds its installer, and the start of the verified
// installer through the launch seam. Failures are UpdateErrorKind values (core/update/manifest.h).
//
// The pending update's lock is held only to read or replace it, never across network, hashing or
// file work, so a long download blocks neither the status nor a check. Any thread.
//
// The Linux installer: the executable file installer_file_name(version) (mode 0755) in the private
// folder "<updates>/installers" (mode 0700), checked and then executed from the same open
// descriptor with the arguments kInstallerArgs, never through a shell.
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/host.h"
#include "app/updater_settings.h"
#include "core/records/update_results.h"
#include "core/update/manifest.h"

namespace lumeto {

// An unattended install that starts the program again when it is done.
inline constexpr std::array<std::string_view, 2> kInstallerArgs{"--passive", "--restart"};

// The newer release found by the last check, with its downloaded installer once there is one.
struct PendingUpdate {
  Manifest manifest;
  std::optional<std::string> installer_path;
};

struct UpdaterConfig {
  std::string manifest_url;
  std::string channel;
  TrustedKeys trusted_keys;  // never empty
  std::string ca_file;       // certificates to trust instead of the system's; set by test hosts only
};

// Built once by setup_app and held shared; any thread.
struct UpdateState {
  std::string updates_dir;              // the data folder joined with "updates"
  std::optional<UpdaterConfig> config;  // none when the built-in settings are invalid
  std::mutex pending_mu;                // held only to read or replace `pending`, never during network or file work
  std::optional<PendingUpdate> pending;
};

// The configuration is present only when the URL (trimmed) begins with "https://", the channel
// (trimmed) is "production" or "staging", and the key list parses and holds at least one key.
std::shared_ptr<UpdateState> build_updater_config(const std::string& data_dir, const UpdaterSettings& settings);

// The private folder that holds the downloaded installers.
std::string installers_dir(const UpdateState& u);

UpdateStatus update_status_value(const UpdateState& u);
UpdateInfo update_info_from_manifest(const Manifest& m);

// The newer release's info, or none when the feed offers nothing newer.
Result<std::optional<UpdateInfo>, UpdateErrorKind> check_for_update(UpdateState& u);
Status<UpdateErrorKind> download_pending_update(UpdateState& u);
// Verifies the downloaded installer and hands it to the host's launch seam (runProgram from the
// verified descriptor); notDownloaded when no installer of the pending update was downloaded (none
// yet, or its download failed), ioError when the host cannot start it.
Status<UpdateErrorKind> launch_installer(Host& host, UpdateState& u);

}  // namespace lumeto

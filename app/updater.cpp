/*
 * Builds the updater's state from its settings and takes an update through three steps in order:
 * the check fetches and verifies a manifest, the download fetches its installer, and the launch
 * verifies that file and passes it to the host. The steps share `pending` in UpdateState, guarded
 * by pending_mu. Download and launch work from a copy of it, so the lock is not held during
 * network or file work.
 */
#include "app/updater.h"

#include "app/app_info.h"
#include "app/update_settings.h"
#include "core/base/utf8.h"
#include "core/update/installer.h"
#include "core/update/transport.h"

namespace lumeto {
namespace {

HttpsTransport make_transport(const UpdaterConfig& c) {
  return HttpsTransport(HttpsSettings{"RWLumeto/" + std::string(app_info::kVersion), c.ca_file, 600, 15});
}

std::optional<PendingUpdate> clone_pending_update(UpdateState& u) {
  std::lock_guard lock(u.pending_mu);
  return u.pending;
}

}  // namespace

UpdaterSettings built_in_updater_settings() {
  return {std::string(built_in_update::kManifestUrl), std::string(built_in_update::kChannel),
          std::string(built_in_update::kTrustedKeys), ""};
}

std::shared_ptr<UpdateState> build_updater_config(const std::string& data_dir, const UpdaterSettings& s) {
  auto u = std::make_shared<UpdateState>();
  u->updates_dir = data_dir + "/updates";
  const std::string url(utf8_trim_white_space(s.manifest_url));
  const std::string channel(utf8_trim_white_space(s.channel));
  auto keys = parse_trusted_keys(s.trusted_keys);
  if (keys && !keys->empty() && url.starts_with("https://") && (channel == "production" || channel == "staging"))
    u->config = UpdaterConfig{url, channel, std::move(*keys), s.ca_file};
  return u;
}

void manage_update_state(StateRegistry& states, const std::string& data_dir, const UpdaterSettings& settings) {
  states.manage(build_updater_config(data_dir, settings));
}

std::string installers_dir(const UpdateState& u) { return u.updates_dir + "/installers"; }

UpdateStatus update_status_value(const UpdateState& u) {
  return {u.config.has_value(), u.config ? u.config->channel : "", std::string(app_info::kVersion)};
}

// Notes absent from the manifest become empty strings.
UpdateInfo update_info_from_manifest(const Manifest& m) {
  return {m.version, m.channel, m.size, m.notes_en.value_or(""), m.notes_th.value_or("")};
}

Result<std::optional<UpdateInfo>, UpdateErrorKind> check_for_update(UpdateState& u) {
  if (!u.config) return UpdateErrorKind::notConfigured;
  const UpdaterConfig& c = *u.config;
  HttpsTransport transport = make_transport(c);
  const UpdateExpectations expected{c.channel, "RWLM", std::string(app_info::platform()),
                                    std::string(app_info::kVersion)};
  auto body = transport.get_text(c.manifest_url, kMaxEnvelopeBytes);
  if (!body) return body.error();
  auto outcome = verify_update_envelope({reinterpret_cast<const uint8_t*>(body->data()), body->size()}, c.trusted_keys,
                                        expected);
  if (!outcome) return outcome.error();
  std::optional<UpdateInfo> info;
  // Locked only after the fetch and verification, so a check that fails leaves the earlier pending
  // update as it was.
  std::lock_guard lock(u.pending_mu);
  if (auto* m = std::get_if<Manifest>(&*outcome)) {
    info = update_info_from_manifest(*m);
    // The installer path starts empty, so even a repeat check that finds the same version needs a
    // new download before launch.
    u.pending = PendingUpdate{std::move(*m), std::nullopt};
  } else {
    // A verified answer without a manifest is a success holding nullopt, not an error, and it
    // drops an earlier pending update.
    u.pending.reset();
  }
  return info;
}

Status<UpdateErrorKind> download_pending_update(UpdateState& u) {
  auto pending = clone_pending_update(u);
  if (!pending || !u.config) return UpdateErrorKind::badManifest;
  HttpsTransport transport = make_transport(*u.config);
  auto path = download_update(transport, pending->manifest, installers_dir(u));
  if (!path) return path.error();
  std::lock_guard lock(u.pending_mu);
  // A check may have replaced or emptied the pending update meanwhile; the install checks the file
  // against whatever is pending then.
  if (u.pending) u.pending->installer_path = std::move(*path);
  return Ok{};
}

Status<UpdateErrorKind> launch_installer(Host& host, UpdateState& u) {
  auto pending = clone_pending_update(u);
  if (!pending || !pending->installer_path) return UpdateErrorKind::notDownloaded;
  // `verified` must outlive the launch call below, because programFd is taken from it.
  auto verified = open_verified_installer(*pending->installer_path, pending->manifest);
  if (!verified) return verified.error();
  LaunchRequest r;
  r.kind = LaunchKind::runProgram;
  r.target = *pending->installer_path;
  r.args.assign(kInstallerArgs.begin(), kInstallerArgs.end());
  r.programFd = verified->fd();
  // The host's error text is dropped here; callers see only ioError.
  if (!host.launch(r)) return UpdateErrorKind::ioError;
  return Ok{};
}

}  // namespace lumeto

#pragma once
// What the updater is built from, apart from the updater itself (app/updater.h), so that the App and
// start-up name it without the update feature's records: a change there rebuilds that feature
// alone.
#include <string>

#include "app/state.h"

namespace lumeto {

// The built-in values, or a test host's loopback feed.
struct UpdaterSettings {
  std::string manifest_url;
  std::string channel;
  std::string trusted_keys;  // the text form of core/update/manifest.h
  std::string ca_file;       // empty: the system's certificate store
};

UpdaterSettings built_in_updater_settings();

// Builds the UpdateState (build_updater_config, app/updater.h) for the data folder and registers it.
void manage_update_state(StateRegistry& states, const std::string& data_dir, const UpdaterSettings& settings);

}  // namespace lumeto

// Scan commands: the files and folders the user dropped or picked, turned into the picture list.
#include "app/dispatcher.h"
#include "app/app_state.h"
#include "core/input/scan.h"

namespace lumeto {

void register_scan_commands(CommandTable& t) {
  // Refused inputs travel inside the result; the command itself never fails.
  t.add("scan_paths", Runs::async, params(state("state"), arg("paths"), arg("recursive")),
        [](const std::shared_ptr<AppState>& st, const std::vector<std::string>& paths, bool recursive) {
          return reply_value(collect_inputs(st->fs, paths, recursive));
        });
}

}  // namespace lumeto

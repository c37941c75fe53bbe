#pragma once
// App: what one running program is, whichever host drives it (the desktop window, the test hosts).
// The host creates it, points `host` at itself, calls setup_app (app/startup.h) once before the
// first command, then hands every command to invoke_handler (app/dispatcher.h).
//
// Members are safe to use from any thread. Destruction joins the blocking pool, so the Host must
// outlive the App.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/activity.h"
#include "app/host.h"
#include "app/state.h"
#include "app/updater_settings.h"
#include "core/base/error.h"
#include "core/parallel/executor.h"

namespace lumeto {

// The application's own folders, resolved for its identifier.
struct AppFolders {
  std::string data;
  std::string cache;
  std::string log;
};

// From XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME (each falling back below HOME) and the
// identifier; fails when neither the variable nor HOME gives an absolute folder.
Result<AppFolders, std::string> resolve_xdg_folders();

// The user's desktop folder: XDG_DESKTOP_DIR from the environment or from user-dirs.dirs in the
// XDG configuration folder, else HOME; none when neither gives an absolute folder.
std::optional<std::string> resolve_desktop_folder();

inline constexpr unsigned kBlockingPoolThreads = 64;

class App {
 public:
  explicit App(Host* h = nullptr) : host(h) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Host* host;
  // How the folders are found; a host may replace it before setup_app.
  std::function<Result<AppFolders, std::string>()> resolve_folders = resolve_xdg_folders;
  // Test hosts only: an update feed of their own in place of the built-in one. The window never sets
  // it, so a release program reads its feed, channel and keys from nowhere but its build.
  std::optional<UpdaterSettings> updater_override;
  // Test hosts only: a report service of the test's own (its URL, whole, and the certificate to
  // trust) in place of the built-in one.
  struct ReportService {
    std::string url;
    std::string ca_file;
  };
  std::optional<ReportService> report_service_override;
  StateRegistry states;
  // Owed answers and running jobs. The dispatcher holds a token per asynchronous command until it
  // has answered; a job thread's token must be taken before the command that starts it answers and
  // released after its done event, so that a host waiting for idle never misses it.
  ActivityCounter activity;
  // The blocking pool: asynchronous command bodies, which may wait long for memory, files or the
  // network, and so get threads of their own rather than the compute executor's (see
  // core/parallel/executor.h). Beyond the bound, bodies queue.
  Executor pool{kBlockingPoolThreads, "lumeto-blocking"};
  std::atomic<uint64_t> next_task_id{1};
};

}  // namespace lumeto

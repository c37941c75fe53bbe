// The desktop program: one window "main" showing the embedded page. Built twice: as the program
// users run, and (with LUMETO_TEST_WINDOW) as the never-installed test window, whose table also
// holds the self-test page that LUMETO_SELFTEST opens.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/app_info.h"
#include "app/startup.h"
#include "app/window/shell_link.h"
#include "app/window/web_assets.h"
#include "app/window/window_host.h"
#include "core/io/fs.h"

namespace {

std::string join(const std::string& a, const char* b) {
  gchar* p = g_build_filename(a.c_str(), b, nullptr);
  std::string s(p);
  g_free(p);
  return s;
}

// A second copy on the same folders would not see what the first stores (the page's storage
// among it): only one runs. The lock goes with the process, however it ends.
bool take_instance_lock(const std::string& data_dir) {
  if (!lumeto::create_dir_all(data_dir, 0700)) return true;  // the shell reports the folder
  int fd = open(join(data_dir, "lumeto.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The program's name and window class are its identifier, which also names its desktop entry
  // (app/window/com.rwbrightel.lumeto.desktop): that is how a desktop ties the window to the entry.
  const std::string id(lumeto::app_info::kIdentifier);
  g_set_prgname(id.c_str());
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "RW Lumeto: cannot open the display\n");
    return 1;
  }
  gdk_set_program_class(id.c_str());
  // gtk_init applies the user's locale; numbers in files and JSON must not follow it.
  std::setlocale(LC_NUMERIC, "C");

  // The shell's own folders, so that the page's storage and the lock never follow the working
  // folder (GLib would take a relative XDG variable as it stands). When they cannot be resolved
  // the shell's set-up fails with the reason, before the page runs.
  lumeto::window::WindowOptions options;
  if (auto folders = lumeto::resolve_xdg_folders()) {
    if (!take_instance_lock(folders->data)) {
      std::fprintf(stderr, "RW Lumeto is already running\n");
      return 0;
    }
    options.webview_data_dir = join(folders->data, "webview");
    options.webview_cache_dir = join(folders->cache, "webview");
  }
#ifdef LUMETO_TEST_WINDOW
  // Test runs ask for a self-test of the page through the environment; the program never does.
  if (const char* n = std::getenv("LUMETO_SELFTEST")) options.selftest_burst = std::strtoull(n, nullptr, 10);
  if (options.selftest_burst > lumeto::kMaxSelftestBurst) options.selftest_burst = lumeto::kMaxSelftestBurst;
  if (options.selftest_burst > 0) {
    options.start_page = std::string(lumeto::web::kSelftestPage) +
                         "?selftest=" + std::to_string(options.selftest_burst);
  }
#endif

  // The host outlives the App, whose pool and jobs may still send it events.
  std::optional<lumeto::window::WindowHost> host;
  lumeto::App app;
  lumeto::RunHooks hooks;
  hooks.build_configuration = [] {
    for (std::string_view entry : lumeto::web::entry_pages()) {
      const auto* page = lumeto::web::find_web_asset(entry);
      if (!page || !lumeto::web::decompress_asset(*page)) throw std::runtime_error("the page is not embedded");
    }
  };
  hooks.run_event_loop = [&](lumeto::App& a) {
    host.emplace(options);
    a.host = &*host;
    host->set_invoke(lumeto::shell_invoke(a));
    // Before the loop runs, so no command is answered before the shell is set up.
    if (auto ok = lumeto::setup_app(a); !ok) lumeto::fatal_run_error("setup failed: " + ok.error());
    return host->run();
  };
  const int code = lumeto::run(app, hooks);
  // Nothing is saved at exit and running jobs are not awaited: end here rather than tear down
  // state that job threads may still be using.
  std::fflush(nullptr);
  std::_Exit(code);
}

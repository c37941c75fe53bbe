// System and maintenance commands: what the machine and the program look like, and the page's log.
#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "app/app_info.h"
#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/history.h"
#include "app/log.h"
#include "app/startup.h"
#include "app/system_info.h"
#include "core/base/utf8.h"
#include "core/frame/geometry.h"
#include "core/cache/preview_cache.h"

namespace lumeto {

// Gathers the answer from build constants, the live processor count and values already held in the
// state. It only reads the state.
SystemInfo system_info(const AppState& st) {
  SystemInfo s;
  s.app_version = app_info::kVersion;
  s.os = app_info::os();
  s.arch = app_info::arch();
  const uint64_t cores = logical_processor_count();
  // A count of zero is reported as 2, so the page never receives a machine without cores.
  s.cores = cores == 0 ? 2 : cores;
  s.total_ram_bytes = st.total_ram;
  s.memory_budget_bytes = st.memory_budget.total();
  s.default_workers = st.default_workers;
  // Linux paths are arbitrary bytes while the answer is JSON text, so the three folders pass
  // through utf8_sanitize. The result is for display and may differ from the real path.
  s.data_dir = utf8_sanitize(st.data_dir);
  s.log_dir = utf8_sanitize(st.log_dir);
  s.cache_dir = utf8_sanitize(st.preview_cache.dir);
  s.cache_size_bytes = cache_size_bytes(st.preview_cache);
  return s;
}

namespace {

// The page's levels are matched exactly; anything else is informational.
std::string_view page_log_level(const std::string& level) {
  if (level == "warn") return "WARN";
  if (level == "error") return "ERROR";
  return "INFO";
}

}  // namespace

namespace {

// Makes the path absolute and drops trailing slashes before building the URI: "pics//" with the
// working directory /tmp becomes /tmp/pics. A lone "/" is kept.
LaunchRequest reveal_request(std::string path, bool folder) {
  if (!path.starts_with('/')) {
    std::string cwd(4096, '\0');
    // c_str() cuts the buffer at getcwd's terminator; without it the unused zero bytes would end
    // up inside the path. If getcwd fails, the path stays as given.
    if (getcwd(cwd.data(), cwd.size())) path = std::string(cwd.c_str()) + "/" + path;
  }
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  LaunchRequest r;
  r.kind = LaunchKind::reveal;
  r.target = file_uri(path);
  r.folder = folder;
  return r;
}

// Fails with "not found: " and the path when there is nothing to show, and with "no_file_manager"
// when the path is there but nothing on the desktop would show it; the desktop's reason goes to
// the log.
Answer<void> reveal_in_file_manager(App& app, const AppState& st, const std::string& path) {
  struct stat info {};
  if (path.find('\0') != std::string::npos || stat(path.c_str(), &info) != 0) return reply_error("not found: " + path);
  // A link to a folder is shown as the link itself, selected in the folder that holds it.
  struct stat lst {};
  const bool folder = lstat(path.c_str(), &lst) == 0 && S_ISDIR(lst.st_mode);
  std::string reason = "there is no desktop";
  if (app.host) {
    auto launched = app.host->launch(reveal_request(path, folder));
    if (launched) return reply_null();
    reason = launched.error();
  }
  append_log(st.log_dir, "WARN", "no file manager showed " + utf8_sanitize(path) + ": " + reason);
  return reply_error("no_file_manager");
}

}  // namespace

void register_system_commands(CommandTable& t) {
  t.add("get_system_info", Runs::sync, params(state("state")),
        [](const std::shared_ptr<AppState>& st) { return reply_value(system_info(*st)); });

  t.add("clear_thumb_cache", Runs::sync, params(state("state")), [](const std::shared_ptr<AppState>& st) {
    clear_preview_cache(st->preview_cache);  // files that cannot be deleted stay, unreported
    return reply_null();
  });

  t.add("list_history", Runs::sync, params(state("state")),
        [](const std::shared_ptr<AppState>& st) { return reply_value(list_history(st->data_dir)); });

  t.add("output_size", Runs::sync, params(arg("srcWidth"), arg("srcHeight"), arg("options")),
        [](uint32_t width, uint32_t height, const ResizeOptions& options) -> Answer<std::array<uint32_t, 2>> {
          auto target = resize_target(width, height, options);
          if (!target) return reply_error(target.error().message);
          return reply_value(std::array<uint32_t, 2>{target->width, target->height});
        });

  t.add("reveal_in_finder", Runs::sync, params(app(), state("state"), arg("path")),
        [](App& a, const std::shared_ptr<AppState>& st, const std::string& path) {
          return reveal_in_file_manager(a, *st, path);
        });

  // Answers null and reads nothing.
  t.add("test_output_dir", Runs::sync, params(), [] { return reply_null(); });

  t.add("log_event", Runs::sync, params(state("state"), arg("level"), arg("message")),
        [](const std::shared_ptr<AppState>& st, const std::string& level, const std::string& message) {
          append_log(st->log_dir, page_log_level(level), "[ui] " + message);
          return reply_null();
        });
}

}  // namespace lumeto

/*
 * Finds the program's folders, builds the shared state from them and from readings of the machine,
 * and runs the event loop. run first builds the configuration on a thread with a stack of fixed
 * size and then enters the host's loop, which calls setup_app. That makes the state, installs the
 * panic logger, clears leftovers and only then registers the state. Errors during set-up travel as
 * texts; a failed configuration or an absent loop ends the process with code 101.
 */
#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "app/ai_jobs.h"
#include "app/allocator.h"
#include "app/app_state.h"
#include "app/app_info.h"
#include "app/history.h"
#include "app/log.h"
#include "app/export_report.h"
#include "core/base/utf8.h"
#include "core/io/fs.h"
#include "core/mask/store.h"
#include "core/parallel/budget.h"
#include "core/parallel/executor.h"

namespace lumeto {

namespace {

constexpr size_t kConfigStackBytes = 8388608;
// user-dirs.dirs holds a few lines; a larger file is not the one the desktop writes.
constexpr uint64_t kUserDirsReadLimit = 1048576;

// An XDG base folder: the variable when it holds an absolute path (relative ones are to be ignored),
// else HOME joined with the fallback.
std::optional<std::string> xdg_base(const char* var, const char* fallback) {
  // Takes trailing slashes off, as the callers add their own; the size check keeps "/" from
  // becoming empty.
  auto strip = [](std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return strip(v);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return strip(home) + "/" + fallback;
  return std::nullopt;
}

}  // namespace

Result<AppFolders, std::string> resolve_xdg_folders() {
  const std::string id(app_info::kIdentifier);
  auto data = xdg_base("XDG_DATA_HOME", ".local/share");
  auto cache = xdg_base("XDG_CACHE_HOME", ".cache");
  auto state = xdg_base("XDG_STATE_HOME", ".local/state");
  if (!data) return fail(std::string("cannot resolve the data folder: neither XDG_DATA_HOME nor HOME is set"));
  if (!cache) return fail(std::string("cannot resolve the cache folder: neither XDG_CACHE_HOME nor HOME is set"));
  if (!state) return fail(std::string("cannot resolve the log folder: neither XDG_STATE_HOME nor HOME is set"));
  // With only HOME=/home/u set, the bases are /home/u/.local/share, /home/u/.cache and
  // /home/u/.local/state, each followed by the identifier; the log folder gets /logs as well.
  return AppFolders{*data + "/" + id, *cache + "/" + id, *state + "/" + id + "/logs"};
}

// The environment variable comes first, then the entry in user-dirs.dirs, then the home folder.
std::optional<std::string> resolve_desktop_folder() {
  // user-dirs.dirs writes XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path; "$HOME" alone means
  // the desktop is the home folder.
  std::optional<std::string> home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') home = h;
  if (const char* v = std::getenv("XDG_DESKTOP_DIR"); v && v[0] == '/') return std::string(v);
  if (auto config = xdg_base("XDG_CONFIG_HOME", ".config")) {
    auto dirs = read_whole_file(LocalFs(), *config + "/user-dirs.dirs", kUserDirsReadLimit);
    const std::string text = dirs ? std::string(dirs->begin(), dirs->end()) : std::string();
    for (size_t at = 0; at < text.size();) {
      // Without a final line feed, find returns npos and min puts the end at the text's size, so
      // the last line is read too; `at` then passes the size and the loop ends.
      const size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      constexpr std::string_view key = "XDG_DESKTOP_DIR=\"";
      // A line that is just the key passes the first two tests, its one quote mark serving as
      // both. Its size is the key's 17, and the third test keeps the length below from wrapping.
      if (!line.starts_with(key) || !line.ends_with('"') || line.size() < key.size() + 1) continue;
      std::string value = line.substr(key.size(), line.size() - key.size() - 1);
      // "$HOME/Desktop" with HOME=/home/u gives /home/u/Desktop. The look at the sixth character
      // keeps $HOMEWORK from being read as $HOME.
      if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
        if (!home) continue;
        value = *home + value.substr(5);
      }
      if (value.starts_with('/')) return value;
    }
  }
  return home;
}

uint64_t total_physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  // sysconf answers -1 for what it cannot tell; cast to unsigned that would be a huge factor, so
  // both are checked first.
  if (pages <= 0 || page <= 0) return 8589934592ull;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

uint64_t logical_processor_count() { return available_cpu_count(); }

uint64_t default_worker_count(uint64_t processors) {
  if (processors == 0) return 2;
  return processors < 4 ? processors : 4;
}

std::optional<uint64_t> max_history_id(std::span<const json::Value> elements) {
  std::optional<uint64_t> best;
  for (const json::Value& e : elements) {
    if (!e.is_object()) continue;
    const json::Value* id = e.find("id");
    // Only the unsigned integer form counts: the reader keeps fractions and exponents as floats.
    if (!id || id->type() != json::Value::Type::uint) continue;
    // An unset `best` is told apart from the id 0: a lone 0 gives 0 and so a next id of 1, while
    // 3, 7 and "9" give 7.
    if (!best || id->as_uint() > *best) best = id->as_uint();
  }
  return best;
}

uint64_t next_job_id_from_history(const std::string& path) {
  auto bytes = read_whole_file(LocalFs(), path, kHistoryReadLimit);
  if (!bytes) return 1;
  const std::string text(bytes->begin(), bytes->end());
  if (!utf8_is_valid(text)) return 1;
  auto parsed = json::parse_message(text);
  if (!parsed || !parsed->is_array()) return 1;
  const std::optional<uint64_t> max = max_history_id(parsed->items());
  if (!max) return 1;
  // An id already at the largest value would wrap the next one to 0; keep the largest instead.
  return *max == std::numeric_limits<uint64_t>::max() ? *max : *max + 1;
}

Result<std::shared_ptr<AppState>, std::string> build_app_state(App& app) {
  auto folders = app.resolve_folders();
  if (!folders) return fail(std::move(folders).error());
  if (auto made = create_dir_all(folders->data, 0777); !made) return fail(std::move(made).error().message);
  if (auto made = create_dir_all(folders->log, 0777); !made) return fail(std::move(made).error().message);
  const uint64_t ram = total_physical_memory();

  auto st = std::make_shared<AppState>(budget_total_for_ram(ram));
  st->data_dir = folders->data;
  st->log_dir = folders->log;
  const std::string history = history_path(folders->data);
  repair_history_ids(history);  // renumbers repeated ids before the next id is chosen
  st->next_job_id = next_job_id_from_history(history);
  st->preview_cache = ensure_cache_dir(folders->cache + "/thumbs");
  st->mask_store = MaskStore{refine_store_dir(folders->data)};
  st->total_ram = ram;
  st->default_workers = default_worker_count(logical_processor_count());
  return st;
}

namespace {

// The order matters. The panic logger and the start line need the log folder that build_app_state
// creates, as append_log never creates it. Leftovers are removed before AppState is registered, so
// code that fetches the state from app.states runs after the clean-up.
Status<std::string> setup_steps(App& app) {
  configure_allocator();
  auto built = build_app_state(app);
  if (!built) return fail(std::move(built).error());
  std::shared_ptr<AppState> st = std::move(built).value();
  install_panic_logger(st->log_dir);
  append_log(st->log_dir, "INFO", std::string(app_info::kProductName) + " started");
  prune_preview_cache(st->preview_cache, kPreviewCacheLimit);
  remove_abandoned_refine_temporaries(st->mask_store.dir);
  remove_abandoned_history_temporaries(st->data_dir);
  remove_abandoned_report_temporaries(st->data_dir);
  manage_update_state(app.states, st->data_dir, app.updater_override.value_or(built_in_updater_settings()));
  app.states.manage(st);
  app.states.manage(std::make_shared<AiRuntime>());
  return Ok{};
}

}  // namespace

Status<std::string> setup_app(App& app) {
  // The host calls the hook from its event loop, where an exception would end the process without
  // a word; as an error it ends it with the host's fatal message.
  try {
    return setup_steps(app);
  } catch (...) {
    return fail(exception_message(std::current_exception()).value_or("unknown error"));
  }
}

void fatal_run_error(std::string_view description) {
  // A string_view need not end in a null, so the description's length is passed along with it.
  std::fprintf(stderr, "error while running %s: %.*s\n", std::string(app_info::kProductName).c_str(),
               static_cast<int>(description.size()), description.data());
  std::exit(101);
}

namespace {

// Lives on the caller's stack and is filled by the new thread. It needs no lock, because the
// caller reads the result only after the join.
struct ConfigThread {
  const std::function<void()>* work;
  bool failed = false;
  std::string message;
};

void* config_thread_main(void* p) {
  auto* t = static_cast<ConfigThread*>(p);
  // An exception leaving a thread's start function would end in std::terminate; kept as text, it
  // lets the caller end the process with its own message. An empty function is passed over, as
  // calling one throws.
  try {
    if (*t->work) (*t->work)();
  } catch (...) {
    t->failed = true;
    t->message = exception_message(std::current_exception()).value_or("unknown error");
  }
  return nullptr;
}

}  // namespace

void run_on_config_thread(const std::function<void()>& work) {
  ConfigThread t{&work};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStackBytes);
  pthread_t thread;
  const int err = ::pthread_create(&thread, &attr, config_thread_main, &t);
  pthread_attr_destroy(&attr);
  // pthread_create returns the error number itself and does not report through errno. The text
  // below names 8MiB, so it has to follow kConfigStackBytes.
  if (err != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", os_error_text(err).c_str());
    std::exit(101);
  }
  ::pthread_join(thread, nullptr);
  if (t.failed) {
    std::fprintf(stderr, "the application configuration failed while being created: %s\n", t.message.c_str());
    std::exit(101);
  }
}

int run(App& app, const RunHooks& hooks) {
  run_on_config_thread(hooks.build_configuration);
  // Does not return, so an empty function is never called below.
  if (!hooks.run_event_loop) fatal_run_error("no event loop");
  return hooks.run_event_loop(app);
}

}  // namespace lumeto

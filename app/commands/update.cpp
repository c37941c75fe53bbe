// Update commands: the updater's status, the check, the download and the install that ends the
// program. Each step writes its outcome to the log as a line beginning "[update] ".
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/log.h"
#include "app/startup.h"
#include "app/updater.h"

namespace lumeto {

// Installing ends the program, which would cut a running export's output, report and history.
inline constexpr std::string_view kJobsRunningText = "update_jobs_running";

namespace {

bool exports_running(AppState& st) {
  std::lock_guard lock(st.running_jobs_mu);
  return !st.running_jobs.empty();
}

// Gives the page its answer first; the host then ends the program with code 0. The pending exit
// counts as owed work, so a host waiting for idle lets it happen.
void exit_after_update(Host* host, ActivityCounter::Token) {
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  if (host) {
    host->request_exit(0);
    return;
  }
  std::fflush(nullptr);
  std::_Exit(0);
}

Answer<void> install_update_and_exit(App& a, UpdateState& u, AppState& st) {
  auto refuse = [&](std::string_view code) -> Answer<void> {
    append_log(st.log_dir, "WARN", "[update] install refused code=" + std::string(code));
    return reply_error(std::string(code));
  };
  if (exports_running(st)) return refuse(kJobsRunningText);
  if (!a.host) return refuse(update_error_text(UpdateErrorKind::ioError));
  if (auto started = launch_installer(*a.host, u); !started) return refuse(update_error_text(started.error()));
  append_log(st.log_dir, "INFO", "[update] installer started, closing app");
  try {
    std::thread(exit_after_update, a.host, a.activity.begin()).detach();
  } catch (const std::system_error&) {
    fatal_run_error("failed to spawn thread");
  }
  return reply_null();
}

}  // namespace

void register_update_commands(CommandTable& t) {
  t.add("update_status", Runs::sync, params(state("rt")),
        [](const std::shared_ptr<UpdateState>& u) { return reply_value(update_status_value(*u)); });

  t.add("update_check", Runs::async, params(state("rt"), state("st")),
        [](const std::shared_ptr<UpdateState>& u,
           const std::shared_ptr<AppState>& st) -> Answer<std::optional<UpdateInfo>> {
          auto found = check_for_update(*u);
          if (!found) {
            const std::string code(update_error_text(found.error()));
            append_log(st->log_dir, "WARN", "[update] check failed code=" + code);
            return reply_error(code);
          }
          if (!*found) {
            append_log(st->log_dir, "INFO", "[update] up to date");
            return reply_null();
          }
          append_log(st->log_dir, "INFO",
                     "[update] available version=" + (*found)->version + " channel=" + (*found)->channel);
          return reply_value(*found);
        });

  t.add("update_download", Runs::async, params(state("rt"), state("st")),
        [](const std::shared_ptr<UpdateState>& u, const std::shared_ptr<AppState>& st) -> Answer<void> {
          if (auto done = download_pending_update(*u); !done) {
            const std::string code(update_error_text(done.error()));
            append_log(st->log_dir, "WARN", "[update] download failed code=" + code);
            return reply_error(code);
          }
          append_log(st->log_dir, "INFO", "[update] downloaded and verified");
          return reply_null();
        });

  t.add("update_install", Runs::sync, params(app(), state("rt"), state("st")),
        [](App& a, const std::shared_ptr<UpdateState>& u, const std::shared_ptr<AppState>& st) {
          return install_update_and_exit(a, *u, *st);
        });
}

}  // namespace lumeto

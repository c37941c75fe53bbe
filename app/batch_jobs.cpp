/*
 * Runs export jobs, each on a detached thread of its own. start_batch checks the request,
 * registers a cancel flag under a new id and moves the job into its thread. The thread runs the
 * engine, writes the report and the history, unregisters the job, and then logs and announces the
 * end. Several jobs may run at once, so running_jobs maps ids to flags and cancel_batch looks its
 * job up there.
 */
#include "app/batch_jobs.h"

#include <system_error>
#include <thread>

#include "app/allocator.h"
#include "app/app.h"
#include "app/app_state.h"
#include "app/history.h"
#include "app/log.h"
#include "app/export_report.h"
#include "app/page_events.h"
#include "core/base/utf8.h"
#include "core/batch/batch.h"
#include "core/frame/geometry.h"
#include "core/io/fs.h"
#include "core/mask/store.h"
#include "core/parallel/thread_name.h"

namespace lumeto {

namespace {

bool is_blank(const std::string& text) {
  // Text without any code point stays blank, so an empty folder name is refused like one made of
  // spaces.
  bool blank = true;
  for_each_code_point(text, [&](char32_t c) { blank = blank && is_unicode_white_space(c); });
  return blank;
}

struct BatchJob {
  App* app = nullptr;
  std::shared_ptr<AppState> state;
  uint64_t id = 0;
  CancelFlag cancel;
  std::vector<std::string> paths;
  BatchSettings settings;
  std::shared_ptr<ActivityCounter::Token> activity;  // shared: the job is copied into a std::function
};

// A panic of one step of a job: logged, and the job goes on to its end, so that it is always
// forgotten, logged and answered by its done event.
void run_job_step(uint64_t id, std::string_view step, const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    report_panic(PanicInfo{"batch " + std::to_string(id) + " " + std::string(step),
                           exception_message(std::current_exception())});
  }
}

void batch_job_thread(BatchJob& job) {
  const uint64_t started_at = unix_seconds_now();
  App& app = *job.app;
  AppState& st = *job.state;
  const uint64_t id = job.id;
  const ProgressSink sink = [&app, id](const BatchEvent& e) {
    send_event(app, kBatchProgressEvent, BatchProgressPayload{id, e});
  };
  // What the job reports should the engine itself fail: no file counted as done.
  BatchSummary summary;
  // Replaced only if run_batch returns. Should it throw with 3 paths, the job reports total 3,
  // skipped 3 and nothing succeeded.
  summary.total = summary.skipped = job.paths.size();
  run_job_step(id, "engine",
               [&] { summary = run_batch(st.fs, st.memory_budget, job.paths, job.settings, job.cancel, sink); });
  return_free_memory();  // the job's pictures are gone: their pages go back before the next job

  const ReportedJob reported{id, started_at, job.settings.out_dir, job.settings.options, job.settings.edit};
  std::optional<std::string> report;
  // If writing throws, report stays empty, and the history and the done event go out without one.
  run_job_step(id, "report", [&] { report = write_export_report(st.data_dir, reported, summary); });
  run_job_step(id, "history", [&] {
    append_history(st.data_dir, st.log_dir, make_job_record(id, started_at, job.settings.out_dir, summary, report));
  });
  {
    // Unregistered before the done event, so a cancel sent in reply to that event finds no job and
    // answers false.
    std::lock_guard lock(st.running_jobs_mu);
    st.running_jobs.erase(id);
  }
  append_log(st.log_dir, "INFO",
             "batch " + std::to_string(id) + " end: ok=" + std::to_string(summary.succeeded) +
                 " failed=" + std::to_string(summary.failed) + " skipped=" + std::to_string(summary.skipped) +
                 " cancelled=" + (summary.cancelled ? "true" : "false"));
  send_event(app, kBatchDoneEvent, BatchDonePayload{id, summary, report});
}

}  // namespace

Status<std::string> start_detached_thread(const std::string& name, std::function<void()> body) {
  try {
    // The thread is detached, so its closure owns copies of the name and body and needs nothing
    // from the caller's stack.
    std::thread([name, body = std::move(body)] {
      set_thread_name(name);
      // An exception leaving a thread would end the whole process: it ends this thread alone.
      try {
        body();
      } catch (...) {
        report_panic(PanicInfo{"thread " + name, exception_message(std::current_exception())});
      }
    }).detach();
  } catch (const std::system_error& e) {
    return fail(os_error_text(e.code().value()));
  }
  return Ok{};
}

uint64_t export_worker_count(std::optional<uint64_t> requested, uint64_t default_workers) {
  // A missing request takes the default, and the result is kept from 1 to MAX_EXPORT_WORKERS: a
  // request of 0 gives 1, and none with a default of 2 gives 2.
  const uint64_t w = requested.value_or(default_workers);
  return w == 0 ? 1 : std::min(w, MAX_EXPORT_WORKERS);
}

Result<uint64_t, std::string> start_batch(App& app, const std::shared_ptr<AppState>& state, BatchRequest request,
                                          const ThreadStarter& start) {
  if (request.paths.empty()) return fail(std::string("No images selected"));
  if (is_blank(request.out_dir)) return fail(std::string("Choose an output folder first"));
  // A trial on a 1000 by 1000 picture whose size is thrown away: resize options that fail it are
  // refused here, before a job exists.
  if (auto size = resize_target(1000, 1000, request.options); !size) return fail(size.error().message);

  AppState& st = *state;
  const uint64_t id = st.take_job_id();
  CancelFlag cancel = make_cancel_flag();
  {
    std::lock_guard lock(st.running_jobs_mu);
    // Registered before the thread starts. A short job could otherwise erase its id first and
    // leave an entry that stays behind.
    st.running_jobs[id] = cancel;
  }
  BatchJob job;
  job.app = &app;
  job.state = state;
  job.id = id;
  job.cancel = cancel;
  job.settings.edit = request.edit.value_or(default_edit_options());
  job.settings.masks = st.mask_store;
  job.settings.out_dir = request.out_dir;
  job.settings.workers = export_worker_count(request.workers, st.default_workers);
  job.settings.options = request.options;
  job.paths = std::move(request.paths);
  job.activity = std::make_shared<ActivityCounter::Token>(app.activity.begin());
  append_log(st.log_dir, "INFO",
             "batch " + std::to_string(id) + " start: " + std::to_string(job.paths.size()) + " images, " +
                 std::to_string(job.settings.workers) + " workers");

  auto started = start("lumeto-batch-" + std::to_string(id), [job = std::move(job)]() mutable {
    batch_job_thread(job);
    // Released only once the done event is out, without waiting for the closure to be destroyed;
    // the token's destructor then finds nothing left to release.
    job.activity->release();
  });
  if (!started) {
    // Nobody would ever remove it, and cancel_batch would answer true for it forever.
    std::lock_guard lock(st.running_jobs_mu);
    st.running_jobs.erase(id);
    return fail(started.error());
  }
  return id;
}

bool cancel_batch(AppState& state, uint64_t job_id) {
  std::lock_guard lock(state.running_jobs_mu);
  auto it = state.running_jobs.find(job_id);
  if (it == state.running_jobs.end()) return false;
  // The job's thread shares this flag. True means the request was recorded, not that the job has
  // stopped, and a repeated cancel is also true while the job is registered.
  it->second->store(1, std::memory_order_seq_cst);
  return true;
}

}  // namespace lumeto

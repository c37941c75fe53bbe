/*
 * Removes the backgrounds of a list of pictures, one job at a time per runtime. start_ai_job
 * claims the busy flag, publishes the id and cancel flag, and hands one shared AiJob to a detached
 * thread. That thread reserves memory, gets the model, walks the pictures while reporting
 * progress, and sends the totals. cancel_ai_job only raises the flag; the thread notices it while
 * waiting for memory, between pictures or inside one.
 */
#include "app/ai_jobs.h"

#include <chrono>
#include <unordered_set>
#include <utility>

#include "app/allocator.h"
#include "app/app.h"
#include "app/app_state.h"
#include "app/batch_jobs.h"
#include "app/log.h"
#include "app/page_events.h"
#include "core/json/record.h"
#include "core/mask/background_removal.h"
#include "core/mask/store.h"
#include "core/model/background.h"
#include "core/records/batch_events.h"

namespace lumeto {

namespace {

constexpr size_t MAX_AI_PICTURES = 5000;

using Clock = std::chrono::steady_clock;

struct AiJob {
  // A bare pointer, unlike the shared state: the App must outlive the thread, and a host can make
  // sure of it by waiting on the activity counter.
  App* app = nullptr;
  std::shared_ptr<AppState> state;
  std::shared_ptr<std::atomic<bool>> busy;
  std::shared_ptr<AiRuntime::Current> current;
  std::shared_ptr<ModelSlot> slot;
  uint64_t id = 0;
  CancelFlag cancel;
  std::vector<std::string> paths;
  bool overwrite = false;
  std::shared_ptr<ActivityCounter::Token> activity;
};

// Clears the current job, then lets a new one start.
void release_ai_job(AiJob& job) {
  {
    std::lock_guard lock(job.current->mu);
    job.current->job.reset();
  }
  // Must come after the reset: with busy lowered first, a new job could register itself and then
  // have its entry wiped here.
  job.busy->store(false);
}

void ai_job_thread(AiJob& job) {
  // Taken before the wait for memory, so the reported seconds include that wait and the model's
  // loading.
  const auto started = Clock::now();
  AppState& st = *job.state;
  const uint64_t total_pictures = job.paths.size();
  const auto progress = [&](AiPhase phase, uint64_t index, std::string path, const PictureRemoval* r) {
    AiProgressPayload p{job.id, phase, index, total_pictures, std::move(path)};
    if (r) {
      p.status = r->outcome;
      p.message = r->message;
      p.removedPct = r->removed_pct, p.keptPct = r->kept_pct, p.seconds = r->seconds;
    }
    send_event(*job.app, kAiProgressEvent, p);
  };
  AiDonePayload done{job.id, total_pictures};
  bool cancelled = false;
  // Blocks until the reserve fits the budget. An empty result means the job was cancelled while
  // waiting, and then the done event is the only one sent.
  auto reserved = acquire_budget(st.memory_budget, background_model_reserve(st.memory_budget.total()), job.cancel);
  if (!reserved) {
    cancelled = true;
  } else {
    // Asked before get(), which does the loading, so a later job that finds the model loaded goes
    // straight to its first picture.
    if (!job.slot->loaded()) progress(AiPhase::loading, 0, "", nullptr);
    if (auto model = job.slot->get(); !model) {
      reserved.reset();
      done.error = model.error().message;
    } else {
      // Scoped to this branch so that its buffers are gone before the reserve is returned and the
      // heap trimmed below.
      BackgroundRemovalRun run(st.fs, st.memory_budget, st.mask_store.dir, *job.slot, job.cancel, job.overwrite,
                               job.paths);
      for (size_t i = 0; i < job.paths.size(); ++i) {
        // Checked before the start event, so a picture that is not reached sends nothing. With
        // four pictures and a cancel after the second ends, the loop stops at i = 2 and reports
        // done 2 of total 4.
        if (is_cancelled(job.cancel)) {
          cancelled = true;
          break;
        }
        const std::string& path = job.paths[i];
        progress(AiPhase::start, i + 1, path, nullptr);
        const PictureRemoval r = run.picture(i);
        switch (r.outcome) {
          case BackgroundOutcome::done: ++done.done; break;
          case BackgroundOutcome::skipped_alpha: ++done.skippedAlpha; break;
          case BackgroundOutcome::has_mask: ++done.hasMask; break;
          case BackgroundOutcome::failed:
            ++done.failed;
            append_log(st.log_dir, "WARN",
                       "ai job " + std::to_string(job.id) + ": picture " + std::to_string(i + 1) +
                           " failed: " + r.message.value_or(""));
            break;
          case BackgroundOutcome::cancelled: cancelled = true; break;
        }
        // Sent for a cancelled picture too, so each start event has its end before the loop is
        // left.
        progress(AiPhase::end, i + 1, path, &r);
        if (r.outcome == BackgroundOutcome::cancelled) break;
      }
    }
  }
  reserved.reset();
  return_free_memory();  // the job's frames and masks are gone: their pages go back, as after an export
  // The flag is read again because a cancel can arrive after the last picture; the job then counts
  // as cancelled although its pictures were handled.
  done.cancelled = cancelled || is_cancelled(job.cancel);
  done.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  append_log(st.log_dir, "INFO",
             "ai job " + std::to_string(job.id) + " end: done=" + std::to_string(done.done) +
                 " skipped_alpha=" + std::to_string(done.skippedAlpha) + " has_mask=" + std::to_string(done.hasMask) +
                 " failed=" + std::to_string(done.failed) + " cancelled=" + (done.cancelled ? "true" : "false") +
                 " error=" + done.error.value_or("-"));
  send_event(*job.app, kAiDoneEvent, done);
  release_ai_job(job);
}

}  // namespace

// The lock makes two first callers share one slot. The runtime keeps it between jobs, so a loaded
// model is reused.
std::shared_ptr<ModelSlot> shared_model_slot(AiRuntime& rt) {
  std::lock_guard lock(rt.model_slot_mu);
  if (!rt.model_slot) rt.model_slot = std::make_shared<ModelSlot>();
  return rt.model_slot;
}

Result<uint64_t, std::string> start_ai_job(App& app, const std::shared_ptr<AppState>& st, AiRuntime& rt,
                                           const std::vector<std::string>& paths, bool overwrite) {
  if (paths.empty()) return fail(std::string("No images selected"));
  // Counts the paths as given, before duplicates are dropped: 5001 copies of one path are refused.
  if (paths.size() > MAX_AI_PICTURES)
    return fail("Too many images for one AI job (limit " + std::to_string(MAX_AI_PICTURES) + ")");
  auto slot = shared_model_slot(rt);
  bool idle = false;
  // Claimed after the checks above, so their early returns have nothing to undo.
  if (!rt.busy->compare_exchange_strong(idle, true)) return fail(std::string("An AI job is already running"));
  // fetch_add returns the old value: from 0 the first job gets id 1.
  const uint64_t id = rt.last_job_id.fetch_add(1) + 1;
  CancelFlag cancel = make_cancel_flag();
  {
    std::lock_guard lock(rt.current->mu);
    rt.current->job = CurrentAiJob{id, cancel};
  }
  auto job = std::make_shared<AiJob>();
  job->app = &app, job->state = st, job->busy = rt.busy, job->current = rt.current, job->slot = slot;
  job->id = id, job->cancel = cancel, job->overwrite = overwrite;
  std::unordered_set<std::string> seen;
  // Keeps the first occurrence and the order: a, b, a becomes a, b, and the job's total is 2.
  for (const auto& p : paths)
    if (seen.insert(p).second) job->paths.push_back(p);
  job->activity = std::make_shared<ActivityCounter::Token>(app.activity.begin());
  append_log(st->log_dir, "INFO",
             "ai job " + std::to_string(id) + " start: " + std::to_string(job->paths.size()) +
                 " images, overwrite=" + (overwrite ? "true" : "false"));
  auto started = start_detached_thread("lumeto-ai-" + std::to_string(id), [job] {
    ai_job_thread(*job);
    job->activity.reset();
  });
  if (!started) {
    // No thread will do it, and without this the runtime would stay busy and refuse later jobs.
    release_ai_job(*job);
    return fail(started.error());
  }
  return id;
}

bool cancel_ai_job(AiRuntime& rt, uint64_t job_id) {
  std::lock_guard lock(rt.current->mu);
  // The id must match, so that a late cancel for job 4 does not stop job 5.
  if (!rt.current->job || rt.current->job->job_id != job_id) return false;
  rt.current->job->cancel->store(1);
  return true;
}

}  // namespace lumeto

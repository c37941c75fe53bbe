// Background-removal commands: ai_status, ai_remove_background and ai_cancel (the jobs themselves:
// app/ai_jobs.h).
#include "app/ai_jobs.h"
#include "app/dispatcher.h"
#include "core/model/background.h"
#include "core/records/ai_results.h"

namespace lumeto {

void register_ai_commands(CommandTable& t) {
  t.add("ai_status", Runs::sync, params(state("rt")), [](const std::shared_ptr<AiRuntime>& rt) {
    AiStatus s;
    s.modelLoaded = shared_model_slot(*rt)->loaded();
    // A snapshot: a job may start or end right after it, so start_ai_job claims the busy flag
    // itself instead of relying on this answer.
    s.jobRunning = rt->busy->load();
    return reply_value(s);
  });

  t.add("ai_remove_background", Runs::sync, params(app(), state("state"), state("rt"), arg("paths"), arg("overwrite")),
        [](App& a, const std::shared_ptr<AppState>& st, const std::shared_ptr<AiRuntime>& rt,
           const std::vector<std::string>& paths, bool overwrite) -> Answer<uint64_t> {
          // The value is the job id, answered while the job goes on in its own thread; the outcome
          // of each picture arrives as events.
          auto id = start_ai_job(a, st, *rt, paths, overwrite);
          if (!id) return reply_error(id.error());
          return reply_value(*id);
        });

  // With no such job running the answer is the value false, not an error.
  t.add("ai_cancel", Runs::sync, params(state("rt"), arg("jobId")),
        [](const std::shared_ptr<AiRuntime>& rt, uint64_t id) { return reply_value(cancel_ai_job(*rt, id)); });
}

}  // namespace lumeto

// Export job commands: start_batch and cancel_batch (the jobs themselves: app/batch_jobs.h).
#include "app/batch_jobs.h"
#include "app/dispatcher.h"

namespace lumeto {

void register_batch_commands(CommandTable& t) {
  t.add("start_batch", Runs::sync,
        params(app(), state("state"), arg("paths"), arg("options"), optional_arg("edit"), arg("outDir"),
               optional_arg("workers")),
        [](App& a, const std::shared_ptr<AppState>& st, const std::vector<std::string>& paths,
           const ResizeOptions& options, const std::optional<EditOptions>& edit, const std::string& out_dir,
           const std::optional<uint64_t>& workers) -> Answer<uint64_t> {
          // The braces fill BatchRequest by position, so this order must match its fields. A
          // missing `workers` stays empty and leaves the choice to the default worker count.
          auto id = start_batch(a, st, BatchRequest{paths, options, edit, out_dir, workers});
          if (!id) return reply_error(id.error());
          return reply_value(*id);
        });

  // True means the flag was set, not that the job has ended; its done event tells that. An unknown
  // or finished job answers false.
  t.add("cancel_batch", Runs::sync, params(state("state"), arg("jobId")),
        [](const std::shared_ptr<AppState>& st, uint64_t job_id) { return reply_value(cancel_batch(*st, job_id)); });
}

}  // namespace lumeto

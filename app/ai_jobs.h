#pragma once
// Background-removal jobs: at most one runs, on its own thread "lumeto-ai-<id>", and works through
// its pictures in order with the engine (core/mask/background_removal.h). It sends "lumeto-ai" for
// the loading of the model and each picture's start and end, and "lumeto-ai-done" last before it
// releases the runtime; events and the thread are those of the export jobs (app/batch_jobs.h).
//
// AiRuntime is the feature's shared state, built once by setup_app and held shared; its fields are
// atomic or behind their own locks, so any thread may use it. start_ai_job and cancel_ai_job run on
// the dispatcher's thread. The job's thread holds an activity token of the App from before
// start_ai_job answers until after its done event.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/parallel/budget.h"

namespace lumeto {

class App;
struct AppState;
class ModelSlot;  // the loaded segmentation model (core/model/background.h)

struct CurrentAiJob {
  uint64_t job_id = 0;
  CancelFlag cancel;
};

struct AiRuntime {
  // Shared on their own so that a job thread keeps them after its command has answered.
  std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
  struct Current {
    std::mutex mu;
    std::optional<CurrentAiJob> job;
  };
  std::shared_ptr<Current> current = std::make_shared<Current>();
  std::atomic<uint64_t> last_job_id{0};
  std::mutex model_slot_mu;
  std::shared_ptr<ModelSlot> model_slot;  // created empty on first use, under model_slot_mu
};

// The runtime's model slot, created empty on first use.
std::shared_ptr<ModelSlot> shared_model_slot(AiRuntime& rt);

// Checks a request, claims the runtime's busy flag, registers the job under the next id and starts
// its thread. The answer is the job id or the text the command answers.
Result<uint64_t, std::string> start_ai_job(App& app, const std::shared_ptr<AppState>& st, AiRuntime& rt,
                                           const std::vector<std::string>& paths, bool overwrite);

// True when the running job has that id and its flag was set.
bool cancel_ai_job(AiRuntime& rt, uint64_t job_id);

}  // namespace lumeto

#pragma once
// Export jobs: start_batch checks a request, registers the job's CancelFlag under a new id in the
// AppState's running jobs and starts the job's own thread "lumeto-batch-<id>"; cancel_batch sets a
// registered job's flag. The job's thread runs the engine (core/batch), sends every BatchEvent as
// "lumeto-batch", then writes the report and the history entry, forgets the job, logs and sends
// "lumeto-batch-done" last. A panic in the engine, the report or the history is logged and the job
// still ends so: its report then null, or its record lost.
//
// Threads: start and cancel run on the dispatcher's thread; the running-jobs lock is held only to
// insert, look up and set, or remove. The job's thread holds an activity token of the App from
// before start_batch answers until after its done event, and touches the App no more after it.
// If the thread cannot be created the job is removed again and the system's message is the answer.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/records/options.h"
#include "core/records/resize_options.h"

namespace lumeto {

class App;
struct AppState;

inline constexpr uint64_t MAX_EXPORT_WORKERS = 8;

struct BatchRequest {
  std::vector<std::string> paths;
  ResizeOptions options;
  std::optional<EditOptions> edit;
  std::string out_dir;
  std::optional<uint64_t> workers;
};

// Starts `body` on a new thread named `name` and lets it run on its own; the system's message when
// no thread could be created. An exception escaping `body` is that thread's panic (report_panic):
// it ends the thread, never the process.
using ThreadStarter = std::function<Status<std::string>(const std::string& name, std::function<void()> body)>;
Status<std::string> start_detached_thread(const std::string& name, std::function<void()> body);

// The job id, or the text to answer.
Result<uint64_t, std::string> start_batch(App& app, const std::shared_ptr<AppState>& state, BatchRequest request,
                                          const ThreadStarter& start = start_detached_thread);

// True when a registered job with that id was found and its flag set.
bool cancel_batch(AppState& state, uint64_t job_id);

// The worker count of a job: the request's, else the default; 0 becomes 1, at most MAX_EXPORT_WORKERS.
uint64_t export_worker_count(std::optional<uint64_t> requested, uint64_t default_workers);

}  // namespace lumeto

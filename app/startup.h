#pragma once
// Start-up: the program's run, the setup hook that builds and registers the shared state, and the
// machine readings it needs. run and setup_app are called on the host's event-loop thread; the
// helpers are pure or read only the operating system and may be called anywhere.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "app/app.h"
#include "core/json/value.h"

namespace lumeto {

struct AppState;

// What the host contributes to run.
struct RunHooks {
  // Builds the application configuration (window, content-security policy, asset table). Runs on a
  // thread of its own with an 8 MiB stack, joined at once.
  std::function<void()> build_configuration;
  // Builds the application and runs the event loop; calls setup_app when the loop is ready and
  // treats its failure as fatal. Returns the exit code the application asked for.
  std::function<int(App&)> run_event_loop;
};

// Does not return while the application runs; the result is the process's exit code.
int run(App& app, const RunHooks& hooks);

// Runs `work` on a new thread with an 8 MiB stack and joins it. When the thread cannot be created
// the process ends with "unable to create thread with 8MiB stack: <system text>"; when `work` throws
// one line goes to standard error and the process exits with code 101.
void run_on_config_thread(const std::function<void()>& work);

// Ends the process with code 101 after writing "error while running RW Lumeto: <description>".
[[noreturn]] void fatal_run_error(std::string_view description);

// The setup hook: sets the allocator (app/allocator.h), builds the AppState, installs the panic
// logger, logs the start line, prunes the preview cache and registers UpdateState, AppState and
// AiRuntime. Fails when build_app_state does, and then registers and logs nothing, or with the text
// of an exception a step threw.
Status<std::string> setup_app(App& app);

Result<std::shared_ptr<AppState>, std::string> build_app_state(App& app);

// The largest "id" among the elements that are objects holding a non-negative integer id; none
// when no element qualifies (fractions, exponents, negatives, strings and null are skipped).
std::optional<uint64_t> max_history_id(std::span<const json::Value> elements);

// The next export job id from the stored history at `path`: largest id + 1, or 1 when the file is
// missing, unreadable, not UTF-8 or not one JSON array. Saturates at the largest id.
uint64_t next_job_id_from_history(const std::string& path);

// Physical memory in bytes; 8 GiB when the system cannot tell.
uint64_t total_physical_memory();
// Processors this process may run on; 0 when the system cannot tell.
uint64_t logical_processor_count();
// 2 for an unknown (0) count, else the count up to 4.
uint64_t default_worker_count(uint64_t processors);

}  // namespace lumeto

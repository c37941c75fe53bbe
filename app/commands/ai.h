#pragma once
// Background-removal jobs behind the ai_* commands: start_ai_job checks a request, claims the
// runtime's busy flag, registers the job under the next id and starts its thread "lumeto-ai-<id>",
// which sends "lumeto-ai" for the model's loading and each picture's start and end, and
// "lumeto-ai-done" last before it releases the runtime. Called on the dispatcher's thread; the
// answer is the job id or the text the command answers. Exposed for the commands and their tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "core/base/error.h"

namespace lumeto {

Result<uint64_t, std::string> start_ai_job(App& app, const std::shared_ptr<AppState>& st, AiRuntime& rt,
                                           const std::vector<std::string>& paths, bool overwrite);

}  // namespace lumeto

#pragma once
// The export engine: run_batch sends a list of pictures through one recipe into one output folder,
// several at a time, and returns the job's BatchSummary. It never fails as a whole: every failure
// belongs to the file it concerns.
//
// Threads: called on the job's own thread, which runs one of the workers itself; the others are
// parts of one for_each on the compute executor (core/parallel/executor.h), so export workers,
// band loops and the resampler share one set of threads. Workers take file indices from one atomic
// counter; each file runs through the stages of core/pipeline on its worker alone (one thread per
// stage). The sink is called from any worker, several at once.
//
// Per file: probe, plan (output size and memory request), memory permit, decode and the pipeline's
// stages, encode, name and exclusive write through the job's OutputFolderIndex (never overwriting;
// "_2", "_3" for taken names). The CancelFlag is read before a file is taken and between stages; a
// file abandoned on cancel (or while waiting for memory) counts as aborted, gets no itemFinished
// and leaves nothing under a final name. A failure escaping one file's processing (an exception)
// becomes that file's "Internal error while processing". A worker that cannot run or fails outside
// that guard still leaves an orderly job: the job's thread takes on the files left, and a file
// taken but never finished is reported as that internal failure, so every file is accounted for.
//
// Memory: only one decoded picture per worker at a time, asked of the MemoryBudget before decoding
// and held until its output is written. Between pictures a worker keeps one picture's large buffers
// (core/image/scratch.h), counted in the budget; a worker that has to wait for memory lets them go
// first, and when run_batch returns every byte of the job has gone back.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/codec/probe.h"
#include "core/io/fs.h"
#include "core/mask/store.h"
#include "core/parallel/budget.h"
#include "core/records/batch_events.h"
#include "core/records/options.h"
#include "core/records/resize_options.h"

namespace lumeto {

inline constexpr uint64_t MAX_ENGINE_WORKERS = 16;
inline constexpr std::string_view kInternalErrorText = "Internal error while processing";

// Called from any worker thread, several at once; must return quickly.
using ProgressSink = std::function<void(const BatchEvent&)>;

struct BatchSettings {
  EditOptions edit;
  MaskStore masks;  // what the refine section applies
  std::string out_dir;
  uint64_t workers = 1;
  ResizeOptions options;
};

BatchSummary run_batch(const FileSystem& fs, MemoryBudget& budget, const std::vector<std::string>& paths,
                       const BatchSettings& settings, const CancelFlag& cancel, const ProgressSink& sink);

// 1 for 0, otherwise at most the request, the number of files (at least 1) and MAX_ENGINE_WORKERS.
uint64_t engine_worker_count(uint64_t requested, size_t files);

// The outcome of a failed file: the probed size and bytes when a probe is given, nothing else.
ItemOutcome new_item_outcome(uint64_t index, const std::string& path, const CoreError& error, uint64_t elapsed_ms,
                             const ProbeInfo* probe);

std::string_view default_output_stem();  // "image"

}  // namespace lumeto

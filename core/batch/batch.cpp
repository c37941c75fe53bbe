/*
 * Takes a list of pictures through probing, planning, processing and writing on several workers
 * and returns one summary. run_batch first creates the output folder and prepares the watermark;
 * if either fails, every file is reported as failed. Otherwise the workers share one JobState,
 * draw file indices from its atomic counter and pass each outcome to finish_file. Once they are
 * done, account_for_every_file settles what is left, and only then are the totals read. The sink
 * is called from the workers without a lock, so calls to it can overlap.
 */
#include "core/batch/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "core/image/scratch.h"
#include "core/io/path.h"
#include "core/output/naming.h"
#include "core/parallel/executor.h"
#include "core/pipeline/pipeline.h"
#include "core/watermark/watermark.h"

namespace lumeto {

namespace {

using Clock = std::chrono::steady_clock;

uint64_t elapsed_ms(Clock::time_point start) {
  const auto d = Clock::now() - start;
  if (d.count() < 0) return 0;
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Where each file stands; read after the workers have ended to account for every file.
enum class FileState : uint8_t { untaken, taken, finished, aborted };

// Mostly references to run_batch's arguments, so those and this object must outlive every worker.
struct JobState {
  JobState(const FileSystem& f, MemoryBudget& b, const std::vector<std::string>& p, const BatchSettings& s,
           const CancelFlag& c, const ProgressSink& k, const PreparedWatermark* w)
      : fs(f),
        budget(b),
        paths(p),
        settings(s),
        cancel(c),
        sink(k),
        watermark(w),
        names(s.out_dir),
        states(new std::atomic<FileState>[p.size()]) {
    for (size_t i = 0; i < p.size(); ++i) states[i].store(FileState::untaken);
  }

  const FileSystem& fs;
  MemoryBudget& budget;
  const std::vector<std::string>& paths;
  const BatchSettings& settings;
  const CancelFlag& cancel;
  const ProgressSink& sink;
  // Borrowed: run_batch holds the prepared watermark until the job is over.
  const PreparedWatermark* watermark;
  OutputFolderIndex names;

  // Can run past the number of files, since each worker that finds nothing left has still added
  // one.
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> succeeded{0}, failed{0}, aborted{0};
  std::atomic<uint64_t> input_bytes{0}, output_bytes{0}, refine_notes{0}, autocenter_notes{0};
  std::unique_ptr<std::atomic<FileState>[]> states;
  // Guards only the failures list; the counters are atomic by themselves.
  std::mutex failures_mu;
  std::vector<ItemOutcome> failures;
};

// Steps from the probe to the write; none when the file was abandoned on cancel. The picture's
// memory ends before this returns, so before the outcome is counted or sent.
std::optional<ItemOutcome> process_file(JobState& job, ScratchScope& scratch, uint64_t index, Clock::time_point start) {
  const std::string& path = job.paths[index];
  auto probe = probe_image(job.fs, path);
  // Without a probe there are no input sizes to report, hence the null; later failures go through
  // the lambda below, which includes them.
  if (!probe) return new_item_outcome(index, path, probe.error(), elapsed_ms(start), nullptr);
  const auto fail = [&](const CoreError& e) { return new_item_outcome(index, path, e, elapsed_ms(start), &*probe); };

  const PictureRecipe recipe{job.settings.options, job.settings.edit, job.watermark, false, &job.settings.masks};
  auto plan = plan_picture(probe->width, probe->height, recipe);
  if (!plan) return fail(plan.error());
  std::optional<ScratchScope::Picture> memory = scratch.start_picture(plan->memory_bytes, job.cancel);
  // An empty result from start_picture is treated like a cancel: the file counts as abandoned, not
  // failed.
  if (!memory || is_cancelled(job.cancel)) return std::nullopt;

  auto done = process_picture(job.fs, PictureSource{path, std::nullopt}, recipe, job.cancel);
  if (!done) {
    if (done.error().kind == CoreErrorKind::cancelled) return std::nullopt;
    memory->end();
    return fail(done.error());
  }
  // Last look at the cancel flag. A cancel that comes later does not stop the write, and the file
  // is counted as usual.
  if (is_cancelled(job.cancel)) return std::nullopt;

  // The index is the file's place in the list, from 0, so it does not depend on which worker
  // finishes first.
  const std::string stem = apply_rename(job.settings.edit.rename, path_text(path_file_stem(path)), index);
  const std::string tag = job.settings.options.nameSuffix ? size_tag(done->width, done->height) : std::string();
  auto written = job.names.write(job.fs, stem, tag, format_extension(done->format), done->encoded.bytes);
  memory->end();
  if (!written) return fail(core_error_from_io(written.error()));

  ItemOutcome o;
  o.index = index;
  o.input = path_text(path);
  o.ok = true;
  o.output = path_text(written->path);
  o.inWidth = probe->width;
  o.inHeight = probe->height;
  o.inBytes = probe->sizeBytes;
  o.outWidth = done->width;
  o.outHeight = done->height;
  o.outBytes = done->encoded.bytes.size();
  o.renamed = written->renamed;
  o.qualityUsed = done->encoded.qualityUsed;
  o.targetMissed = done->encoded.targetMissed;
  o.refineNote = done->refine_note;
  o.autocenterNote = done->autocenter_note;
  o.elapsedMs = elapsed_ms(start);
  return o;
}

CoreError internal_error() { return core_error(CoreErrorKind::internal, std::string(kInternalErrorText)); }

// Counts and sends a finished file's outcome.
void finish_file(JobState& job, ItemOutcome outcome) {
  // Set before the sink is called: if the sink throws, account_for_every_file sees a finished file
  // and does not report it a second time.
  job.states[outcome.index].store(FileState::finished);
  if (outcome.ok) {
    job.succeeded.fetch_add(1);
    job.input_bytes.fetch_add(outcome.inBytes);
    job.output_bytes.fetch_add(outcome.outBytes);
    if (outcome.refineNote) job.refine_notes.fetch_add(1);
    if (outcome.autocenterNote) job.autocenter_notes.fetch_add(1);
  } else {
    job.failed.fetch_add(1);
    std::lock_guard lock(job.failures_mu);
    // Stored as a copy because the event below moves the outcome away. The lock ends with this
    // block, so the sink never runs under it.
    job.failures.push_back(outcome);
  }
  job.sink(ItemFinished{std::move(outcome)});
}

void batch_worker(JobState& job) {
  // One picture's buffers are kept from file to file, counted in the budget, and freed when the
  // worker is done.
  ScratchScope scratch(job.budget);
  const uint64_t n = job.paths.size();
  for (;;) {
    // Checked before an index is drawn, so files not yet reached stay untaken and end up as
    // skipped.
    if (is_cancelled(job.cancel)) return;
    // Each index goes out once: with 3 files and 2 workers, 0, 1 and 2 are processed, and drawing
    // 3 and 4 ends the workers.
    const uint64_t index = job.next.fetch_add(1);
    if (index >= n) return;
    const std::string& path = job.paths[index];
    job.states[index].store(FileState::taken);
    job.sink(ItemStarted{index, path_text(path)});
    const Clock::time_point start = Clock::now();
    std::optional<ItemOutcome> outcome;
    // An exception costs only this file, and the worker goes on with the next one.
    try {
      outcome = process_file(job, scratch, index, start);
    } catch (...) {
      outcome = new_item_outcome(index, path, internal_error(), 0, nullptr);
    }
    if (!outcome) {
      job.states[index].store(FileState::aborted);
      job.aborted.fetch_add(1);
      // An abandoned file ends its worker and gets no ItemFinished event.
      return;
    }
    finish_file(job, std::move(*outcome));
  }
}

// Whatever the workers left: files still to take are taken on this thread; a file taken and never
// finished (its worker failed outside the file's guard), or one nobody could take, is reported as
// an internal failure. Files left untaken on cancel stay skipped, without events.
void account_for_every_file(JobState& job) {
  // Returns at once when every index has been drawn. Anything thrown is dropped here, because the
  // loop below reports the file it left as taken.
  try {
    batch_worker(job);
  } catch (...) {
  }
  // Read once, so the same answer holds for all the files in the loop.
  const bool cancelled = is_cancelled(job.cancel);
  for (uint64_t i = 0; i < job.paths.size(); ++i) {
    const FileState s = job.states[i].load();
    if (s == FileState::taken || (s == FileState::untaken && !cancelled)) {
      // Guarded file by file, so a sink that throws for one does not keep the rest from being
      // reported.
      try {
        finish_file(job, new_item_outcome(i, job.paths[i], internal_error(), 0, nullptr));
      } catch (...) {
      }
    }
  }
}

// Sends an ItemFinished for each file, with no ItemStarted before it, so a listener still gets an
// outcome for the whole list.
BatchSummary failed_before_start(const std::vector<std::string>& paths, const CoreError& error,
                                 const ProgressSink& sink, Clock::time_point start) {
  BatchSummary s;
  s.total = s.failed = paths.size();
  for (uint64_t i = 0; i < paths.size(); ++i) {
    ItemOutcome o = new_item_outcome(i, paths[i], error, 0, nullptr);
    sink(ItemFinished{o});
    s.failures.push_back(std::move(o));
  }
  s.elapsedMs = elapsed_ms(start);
  return s;
}

}  // namespace

uint64_t engine_worker_count(uint64_t requested, size_t files) {
  if (requested == 0) return 1;
  // An empty list counts as one file, so it does not bring the result down to 0. Asking for 8
  // workers with 3 files gives at most 3.
  return std::min({requested, std::max<uint64_t>(files, 1), MAX_ENGINE_WORKERS});
}

ItemOutcome new_item_outcome(uint64_t index, const std::string& path, const CoreError& error, uint64_t elapsed,
                             const ProbeInfo* probe) {
  ItemOutcome o;
  o.index = index;
  o.input = path_text(path);
  o.ok = false;
  o.error = error.message;
  o.errorKind = error.kind;
  if (probe) {
    o.inWidth = probe->width;
    o.inHeight = probe->height;
    o.inBytes = probe->sizeBytes;
  }
  o.elapsedMs = elapsed;
  return o;
}

std::string_view default_output_stem() { return FALLBACK_STEM; }

BatchSummary run_batch(const FileSystem& fs, MemoryBudget& budget, const std::vector<std::string>& paths,
                       const BatchSettings& settings, const CancelFlag& cancel, const ProgressSink& sink) {
  const Clock::time_point start = Clock::now();
  const uint64_t n = paths.size();
  // Sent before anything can fail, so it comes first on the failure paths too.
  sink(BatchStarted{n});
  if (auto dir = fs.create_dir_all(settings.out_dir); !dir)
    return failed_before_start(paths, core_error(CoreErrorKind::io, "Cannot use output folder: " + dir.error().message),
                               sink, start);
  auto watermark = prepare_watermark(fs, settings.edit.watermark);
  if (!watermark) return failed_before_start(paths, watermark.error(), sink, start);

  JobState job(fs, budget, paths, settings, cancel, sink, watermark->get());
  const uint64_t workers = engine_worker_count(settings.workers, paths.size());
  // The job's thread runs a worker itself; a worker's failure (outside its files' guards) starts no
  // further part and is made good below.
  (void)compute_executor().for_each(size_t(workers), [&job](size_t) { batch_worker(job); });
  // Must come after the parallel run and before the totals are read, because it can still add to
  // them.
  account_for_every_file(job);

  BatchSummary s;
  s.total = n;
  s.succeeded = job.succeeded.load();
  s.failed = job.failed.load();
  s.aborted = job.aborted.load();
  // Aborted files are included: of 10 files with 6 succeeded, 1 failed and 1 aborted, 3 are
  // skipped. The comparison keeps the unsigned subtraction from wrapping.
  s.skipped = n > s.succeeded + s.failed ? n - s.succeeded - s.failed : 0;
  // A cancel that arrives after the last file has finished does not mark the batch as cancelled.
  s.cancelled = is_cancelled(cancel) && s.succeeded + s.failed < n;
  s.elapsedMs = elapsed_ms(start);
  s.inputBytes = job.input_bytes.load();
  s.outputBytes = job.output_bytes.load();
  s.refineMissing = job.refine_notes.load();
  s.autocenterWhole = job.autocenter_notes.load();
  s.failures = std::move(job.failures);
  // Failures were added in the order the workers met them; sorting by index restores the order of
  // the list.
  std::stable_sort(s.failures.begin(), s.failures.end(),
                   [](const ItemOutcome& a, const ItemOutcome& b) { return a.index < b.index; });
  return s;
}

}  // namespace lumeto

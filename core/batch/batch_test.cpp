/*
 * Runs run_batch on pictures held in memory and checks that the counts, events and budget still
 * add up when a folder, a read, the sink or a cancel gets in the way. A test puts encoded pictures
 * into the MemoryFs inside a FaultyFs, takes its job from settings() and collects events in a
 * Recorder. Workers read the fault switches without a lock, so these are set before run_batch
 * starts. Events arrive from several workers and are appended under a mutex; the tests read them
 * after run_batch has returned, when no worker is left to add more.
 */
#include "core/batch/batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>

#include "core/image/scratch.h"
#include "core/testing/forwarding_fs.h"
#include "core/testing/memory_fs.h"
#include "core/testing/pictures.h"

namespace lumeto {
namespace {

using testing::MemoryFs;

// A MemoryFs whose folder creation can fail and whose reads of one path can throw.
class FaultyFs final : public testing::ForwardingFs {
 public:
  // The base is built before the member mem, so it receives a reference to an object not yet
  // constructed. That holds as long as the base constructor keeps the reference without calling
  // through it.
  FaultyFs() : ForwardingFs(mem) {}
  MemoryFs mem;
  bool refuse_folders = false;
  std::string throw_on;  // opening this path throws

  IoResult<std::unique_ptr<FileReader>> open(const std::string& p) const override {
    // Thrown rather than returned as an IoError, so it takes the exception guard around one file
    // instead of the ordinary error path.
    if (p == throw_on) throw std::runtime_error("decoder bug");
    return ForwardingFs::open(p);
  }
  IoResult<Ok> create_dir_all(const std::string& p) const override {
    // The text comes back in every file's outcome behind "Cannot use output folder: ", so the test
    // of refused folders depends on this wording.
    if (refuse_folders) return IoError{IoError::Kind::notFound, 2, "No such file or directory (os error 2)"};
    return ForwardingFs::create_dir_all(p);
  }
};

struct Recorder {
  std::mutex mu;
  std::vector<BatchEvent> events;
  // The returned function holds a pointer to this Recorder, which therefore has to outlive the
  // job.
  ProgressSink sink() {
    return [this](const BatchEvent& e) {
      std::lock_guard lock(mu);
      events.push_back(e);
    };
  }
  // `type` is the position of an alternative in the BatchEvent variant; the tests pass 1 for files
  // started and 2 for files finished. It takes no lock, so call it once the job is over.
  size_t count(size_t type) {
    size_t n = 0;
    for (const auto& e : events) n += e.index() == type;
    return n;
  }
};

// A picture's number in its name equals its index in the returned list, which lets a test match
// paths[2] with an outcome of index 2. All share one encoded 6 x 4 PNG.
std::vector<std::string> put_pictures(MemoryFs& fs, int count) {
  const std::string png = testing::encode_png(testing::pattern_rgb(6, 4));
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back("/in/p" + std::to_string(i) + ".png");
    fs.put(paths.back(), std::vector<uint8_t>(png.begin(), png.end()));
  }
  return paths;
}

BatchSettings settings(uint64_t workers) {
  BatchSettings s;
  s.out_dir = "/out";
  s.workers = workers;
  s.options.width = 3;
  s.options.height = 3;
  s.options.format = FormatChoice::png;
  return s;
}

TEST(RunBatch, WorkerCount) {
  const struct {
    uint64_t requested;
    size_t files;
    // No files counts as one, so {4, 0} gives 1; 64 requested for 100 files stops at
    // MAX_ENGINE_WORKERS, 16.
    uint64_t want;
  } cases[] = {{8, 3, 3}, {0, 5, 1}, {0, 0, 1}, {4, 0, 1}, {64, 100, 16}, {5, 100, 5}};
  for (const auto& c : cases) EXPECT_EQ(engine_worker_count(c.requested, c.files), c.want) << c.requested;
}

TEST(RunBatch, WritesEveryFileAndCountsThem) {
  FaultyFs fs;
  const auto paths = put_pictures(fs.mem, 12);
  MemoryBudget budget(1 << 30);
  Recorder r;
  const BatchSummary s = run_batch(fs, budget, paths, settings(4), make_cancel_flag(), r.sink());
  EXPECT_EQ(s.succeeded, 12u);
  EXPECT_EQ(s.failed + s.skipped + s.aborted, 0u);
  EXPECT_EQ(r.count(1), 12u);
  EXPECT_EQ(r.count(2), 12u);
  EXPECT_EQ(std::get<BatchStarted>(r.events.front()).total, 12u);
  // Inputs and outputs live in the same MemoryFs: 12 read plus 12 written.
  EXPECT_EQ(fs.mem.paths().size(), 24u);
  EXPECT_EQ(budget.snapshot().used, 0u);
}

// The buffers a worker keeps between pictures are inside the budget: when a file's outcome goes out
// (its permit ended, the next file not begun) the budget counts at least what that worker keeps,
// exactly that with one worker; a budget smaller than one picture still runs every file; the end
// of the job gives every byte back.
TEST(RunBatch, BuffersKeptBetweenPicturesAreCountedInTheBudget) {
  FaultyFs fs;
  std::vector<std::string> paths;
  const Image picture = testing::pattern_rgb(1000, 800);
  for (int i = 0; i < 6; ++i) {
    // Odd indices are PNG and even ones JPEG, so the kept buffers pass between two decoders.
    const std::string bytes = i % 2 ? testing::encode_png(picture) : testing::encode_jpeg(picture, 90);
    paths.push_back("/in/p" + std::to_string(i) + (i % 2 ? ".png" : ".jpg"));
    fs.mem.put(paths.back(), std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  const struct { uint64_t workers, budget; } cases[] = {{1, uint64_t(1) << 30}, {3, 8 << 20}};
  for (const auto& c : cases) {
    MemoryBudget budget(c.budget);
    BatchSettings job = settings(c.workers);
    // A folder for each case: in a shared one the second job would find its names taken and write
    // "_2" files.
    job.out_dir = "/out" + std::to_string(c.workers);
    job.options.width = job.options.height = 1200;  // the 1000 x 800 frame stays whole
    job.options.format = FormatChoice::jpeg;
    std::mutex mu;
    uint64_t most_kept = 0;
    const BatchSummary s = run_batch(fs, budget, paths, job, make_cancel_flag(), [&](const BatchEvent& e) {
      if (!std::holds_alternative<ItemFinished>(e)) return;
      // Read inside the sink, that is on the worker that has just finished the file, so `kept` is
      // that worker's own figure.
      const uint64_t kept = scratch_kept_bytes(), used = budget.snapshot().used;
      std::lock_guard lock(mu);
      most_kept = std::max(most_kept, kept);
      if (c.workers == 1) {
        EXPECT_EQ(used, kept);
      }
      // With three workers the others may hold permits or buffers of their own, so equality can be
      // asked of a single worker only.
      EXPECT_GE(used, kept) << c.workers << " workers";
      EXPECT_LE(used, budget.total());
    });
    EXPECT_EQ(s.succeeded, paths.size()) << c.workers << " workers";
    // Without this the checks above would also pass if workers kept nothing at all and both sides
    // were 0.
    EXPECT_GE(most_kept, uint64_t(picture.data.size())) << c.workers << " workers";
    EXPECT_EQ(budget.snapshot().used, 0u) << c.workers << " workers";
    EXPECT_EQ(scratch_kept_bytes(), 0u);
  }
}

TEST(RunBatch, AnUnusableOutputFolderFailsEveryFileBeforeAnyIsTouched) {
  FaultyFs fs;
  fs.refuse_folders = true;
  const auto paths = put_pictures(fs.mem, 3);
  MemoryBudget budget(1 << 30);
  Recorder r;
  const BatchSummary s = run_batch(fs, budget, paths, settings(8), make_cancel_flag(), r.sink());
  EXPECT_EQ(s.failed, 3u);
  EXPECT_EQ(s.skipped, 0u);
  EXPECT_EQ(r.count(1), 0u);
  ASSERT_EQ(r.count(2), 3u);
  for (uint64_t i = 0; i < 3; ++i) {
    // The first event is the job's start, so file i is at i + 1; the outcomes come in index order.
    const ItemOutcome& o = std::get<ItemFinished>(r.events[i + 1]).outcome;
    EXPECT_EQ(o.index, i);
    EXPECT_EQ(o.error, "Cannot use output folder: No such file or directory (os error 2)");
    EXPECT_EQ(o.errorKind, CoreErrorKind::io);
  }
}

TEST(RunBatch, AFaultInOneFileFailsThatFileAlone) {
  FaultyFs fs;
  const auto paths = put_pictures(fs.mem, 5);
  fs.throw_on = paths[2];
  MemoryBudget budget(1 << 30);
  Recorder r;
  const BatchSummary s = run_batch(fs, budget, paths, settings(2), make_cancel_flag(), r.sink());
  EXPECT_EQ(s.succeeded, 4u);
  ASSERT_EQ(s.failures.size(), 1u);
  EXPECT_EQ(s.failures[0].index, 2u);
  EXPECT_EQ(s.failures[0].error, "Internal error while processing");
  EXPECT_EQ(s.failures[0].errorKind, CoreErrorKind::internal);
  // The exception came from opening the file, before any size could be probed.
  EXPECT_EQ(s.failures[0].inWidth, 0u);
  EXPECT_EQ(budget.snapshot().used, 0u);
}

TEST(RunBatch, AWorkerThatFailsOutsideAFileStillEndsTheJobInOrder) {
  FaultyFs fs;
  const auto paths = put_pictures(fs.mem, 6);
  MemoryBudget budget(1 << 30);
  Recorder r;
  bool thrown = false;
  const ProgressSink sink = [&](const BatchEvent& e) {
    {
      // The lock covers `thrown` and must end with this block, because r.sink() locks the same
      // mutex, which is not recursive. Throwing releases it too, as the guard is unwound.
      std::lock_guard lock(r.mu);
      if (!thrown && std::holds_alternative<ItemStarted>(e) && std::get<ItemStarted>(e).index == 1) {
        thrown = true;
        throw std::runtime_error("sink failed");
      }
    }
    r.sink()(e);
  };
  const BatchSummary s = run_batch(fs, budget, paths, settings(3), make_cancel_flag(), sink);
  // Together with the single failure below this means five successes: the file whose start event
  // threw is reported as failed and the others still run.
  EXPECT_EQ(s.succeeded + s.failed, 6u);
  EXPECT_EQ(s.skipped, 0u);
  ASSERT_EQ(s.failures.size(), 1u);
  EXPECT_EQ(s.failures[0].index, 1u);
  EXPECT_EQ(s.failures[0].error, "Internal error while processing");
  EXPECT_EQ(r.count(2), 6u);  // every file's outcome went out
}

TEST(RunBatch, CancelWhileWaitingForMemoryAbortsTheFile) {
  FaultyFs fs;
  const auto paths = put_pictures(fs.mem, 3);
  MemoryBudget budget(1 << 20);
  const CancelFlag cancel = make_cancel_flag();
  // Takes the whole budget and keeps it to the end of the test, so the first file can leave its
  // wait through the cancel alone.
  auto held = budget.acquire(1 << 20, cancel);
  ASSERT_TRUE(held);
  std::thread canceller([&] {
    // Gives the worker time to take the first file and start waiting. A cancel seen before that
    // would leave nothing started, and the expected abort would not happen.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    cancel->store(1);
  });
  Recorder r;
  const BatchSummary s = run_batch(fs, budget, paths, settings(1), cancel, r.sink());
  canceller.join();
  EXPECT_EQ(s.aborted, 1u);
  // The aborted file is counted among the skipped ones as well: one aborted while waiting plus two
  // not begun.
  EXPECT_EQ(s.skipped, 3u);
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(r.count(1), 1u);
  EXPECT_EQ(r.count(2), 0u);
  EXPECT_EQ(fs.mem.paths().size(), 3u);  // no output
}

}  // namespace
}  // namespace lumeto

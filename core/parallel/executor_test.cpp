#include "core/parallel/executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/parallel/row_bands.h"
#include "core/testing/band_fault.h"

namespace lumeto {
namespace {

// The distinct threads that ran something.
class ThreadSet {
 public:
  void note() {
    std::lock_guard lock(mu_);
    ids_.insert(std::this_thread::get_id());
  }
  size_t size() const {
    std::lock_guard lock(mu_);
    return ids_.size();
  }

 private:
  mutable std::mutex mu_;
  std::set<std::thread::id> ids_;
};

TEST(RowBands, EveryRowOnce) {
  struct Case {
    size_t rows;
    unsigned threads;
  };
  for (const Case c : {Case{0, 4}, Case{15, 4}, Case{33, 0}, Case{33, 2}, Case{100, 3}, Case{1000, 7}, Case{5000, 0}}) {
    std::vector<int> seen(c.rows, 0);
    const Status<> done = for_row_bands(c.rows, c.threads, [&](size_t a, size_t b) {
      for (size_t y = a; y < b; ++y) ++seen[y];
    });
    EXPECT_TRUE(done.ok());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), std::ptrdiff_t(c.rows)) << c.rows << " " << c.threads;
  }
}

TEST(RowBands, TheCutDependsOnlyOnRowsAndBands) {
  // 10 rows in 4 bands: the first two one row longer, wherever each band runs.
  std::vector<std::pair<size_t, size_t>> bands(4);
  std::atomic<size_t> calls{0};
  ASSERT_TRUE(for_bands(10, 4, [&](size_t a, size_t b) {
                const size_t k = a == 0 ? 0 : a == 3 ? 1 : a == 6 ? 2 : 3;
                bands[k] = {a, b};
                ++calls;
              }).ok());
  EXPECT_EQ(calls.load(), 4u);
  EXPECT_EQ(bands, (std::vector<std::pair<size_t, size_t>>{{0, 3}, {3, 6}, {6, 8}, {8, 10}}));
}

TEST(Executor, NestedCallsFinishOnTheExecutorsThreads) {
  // 16 outer tasks (export workers, say) each run band loops of 8 bands, which run loops of their
  // own: every part runs once, and no more threads take part than the executor has plus the caller.
  for (unsigned bound : {1u, 2u, 4u}) {
    Executor ex(bound);
    ThreadSet threads;
    std::atomic<size_t> inner{0};
    const Status<> done = ex.for_each(16, [&](size_t) {
      threads.note();
      const Status<> bands = ex.for_each(8, [&](size_t) {
        threads.note();
        ASSERT_TRUE(ex.for_each(4, [&](size_t) {
                        threads.note();
                        ++inner;
                      }).ok());
      });
      ASSERT_TRUE(bands.ok());
    });
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(inner.load(), 16u * 8u * 4u);
    EXPECT_LE(threads.size(), bound + 1u) << bound;
    EXPECT_LE(ex.started_threads(), bound);
  }
}

TEST(Executor, BandLoopsOfManyCallersShareTheComputeThreads) {
  // 16 caller threads of their own, each running band loops on the compute executor.
  Executor& ex = compute_executor();
  ThreadSet workers;
  std::atomic<size_t> rows{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 16; ++c) {
    callers.emplace_back([&] {
      const std::thread::id me = std::this_thread::get_id();
      for (int round = 0; round < 20; ++round) {
        const Status<> done = for_row_bands(8 * kMinRowsPerBand, 8, [&](size_t a, size_t b) {
          if (std::this_thread::get_id() != me) workers.note();
          rows += b - a;
        });
        EXPECT_TRUE(done.ok());
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(rows.load(), size_t(16 * 20 * 8 * kMinRowsPerBand));
  EXPECT_LE(workers.size(), ex.max_threads());
  EXPECT_LE(ex.started_threads(), ex.max_threads());
}

TEST(Executor, FailuresOfPartsAreValues) {
  Executor ex(3);
  struct Case {
    size_t failing;
    bool memory;
    CoreErrorKind kind;
  };
  for (const Case c : {Case{0, true, CoreErrorKind::tooLarge}, Case{37, true, CoreErrorKind::tooLarge},
                       Case{5, false, CoreErrorKind::internal}, Case{63, false, CoreErrorKind::internal}}) {
    std::atomic<size_t> ran{0};
    const Status<> r = ex.for_each(64, [&](size_t i) {
      if (i == c.failing) {
        if (c.memory) throw std::bad_alloc();
        throw std::runtime_error("broken");
      }
      ++ran;
    });
    ASSERT_FALSE(r.ok()) << c.failing;
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_LT(ran.load(), 64u);
  }
  EXPECT_EQ(core_error_from_exception(std::make_exception_ptr(std::runtime_error("x"))),
            core_error(CoreErrorKind::internal, "Internal error while processing"));
  // A part that fails on one of the executor's own threads, and the executor still works after.
  const Status<> on_worker = testing::fail_a_worker_band(
      [&] { return ex.for_each(16, [](size_t) { std::this_thread::sleep_for(std::chrono::microseconds(50)); }); });
  ASSERT_FALSE(on_worker.ok());
  EXPECT_EQ(on_worker.error().kind, CoreErrorKind::tooLarge);
  std::atomic<size_t> ran{0};
  EXPECT_TRUE(ex.for_each(100, [&](size_t) { ++ran; }).ok());
  EXPECT_EQ(ran.load(), 100u);
}

// A thread is started for each piece of work that no thread can take, never for all the bound at
// once: the blocking pool's 64 threads would each keep an allocator arena.
TEST(Executor, StartsOneThreadForEachWorkNoThreadCanTake) {
  std::mutex gate;
  std::atomic<int> ran{0};
  {
    Executor ex(8, "lumeto-test");
    std::unique_lock hold(gate);
    const auto blocked = [&] {
      std::lock_guard pass(gate);
      ++ran;
    };
    ex.post(blocked);
    EXPECT_EQ(ex.started_threads(), 1u);
    ex.post(blocked);
    ex.post(blocked);
    EXPECT_EQ(ex.started_threads(), 3u);
  }
  EXPECT_EQ(ran.load(), 3);
}

TEST(Executor, PostedWorkRunsWithinTheBoundAndBeforeDestruction) {
  std::atomic<int> ran{0};
  ThreadSet threads;
  {
    Executor ex(3, "lumeto-test");
    std::mutex gate;
    std::unique_lock hold(gate);
    for (int i = 0; i < 20; ++i) {
      ex.post([&] {
        std::lock_guard pass(gate);  // nothing finishes before all is queued: beyond 3, work queues
        threads.note();
        ++ran;
      });
    }
    EXPECT_EQ(ex.started_threads(), 3u);
    hold.unlock();
  }  // the destructor runs what is queued
  EXPECT_EQ(ran.load(), 20);
  EXPECT_LE(threads.size(), 3u);
}

}  // namespace
}  // namespace lumeto

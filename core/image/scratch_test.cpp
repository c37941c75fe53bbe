#include "core/image/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace lumeto {
namespace {

constexpr size_t kMiB = size_t(1) << 20;

TEST(Scratch, ReusesKeptBuffersOnlyInsideAScope) {
  MemoryBudget budget(uint64_t(1) << 30);
  {
    const ScratchScope scope(budget);
    std::vector<uint8_t> a = take_scratch(SCRATCH_MIN_BYTES * 3);
    const uint8_t* where = a.data();
    a[0] = 7;
    keep_scratch(std::move(a));
    std::vector<uint8_t> b = take_scratch(SCRATCH_MIN_BYTES * 2);
    EXPECT_EQ(b.data(), where);
    EXPECT_EQ(b.size(), SCRATCH_MIN_BYTES * 2);
    EXPECT_EQ(b[0], 7);  // contents are left as they were: callers write every byte
    keep_scratch(std::move(b));
    EXPECT_NE(take_scratch(SCRATCH_MIN_BYTES * 4).data(), where);  // too small: a fresh one
    for (size_t i = 0; i < SCRATCH_KEEP_BUFFERS + 2; ++i) keep_scratch(std::vector<uint8_t>(SCRATCH_MIN_BYTES + i));
  }
  std::vector<uint8_t> c = take_scratch(SCRATCH_MIN_BYTES);
  EXPECT_EQ(std::count(c.begin(), c.end(), 0), std::ptrdiff_t(c.size()));  // outside a scope: fresh and zeroed
  keep_scratch(std::move(c));
  EXPECT_EQ(scratch_kept_bytes(), 0u);
}

// Between pictures the budget counts exactly what the scope keeps; a picture that leaves more than
// its permit and the kept bytes covered loses the largest buffers; one that does not fit beside the
// kept buffers frees them before it waits; the scope's end gives every byte back.
TEST(Scratch, KeptBuffersAreCountedInTheBudgetBetweenPictures) {
  MemoryBudget budget(64 * kMiB);
  const CancelFlag cancel = make_cancel_flag();
  std::optional<BudgetPermit> other;
  {
    ScratchScope scope(budget);
    {
      std::optional<ScratchScope::Picture> picture = scope.start_picture(10 * kMiB, cancel);
      ASSERT_TRUE(picture);
      keep_scratch(std::vector<uint8_t>(3 * kMiB));
      keep_scratch(std::vector<uint8_t>(2 * kMiB));
      EXPECT_EQ(budget.snapshot().used, 10 * kMiB);  // the picture's permit covers what it gave back
    }
    EXPECT_EQ(scratch_kept_bytes(), 5 * kMiB);
    EXPECT_EQ(scope.counted_bytes(), 5 * kMiB);
    EXPECT_EQ(budget.snapshot().used, 5 * kMiB);

    {
      std::optional<ScratchScope::Picture> picture = scope.start_picture(1 * kMiB, cancel);
      ASSERT_TRUE(picture);
      EXPECT_EQ(budget.snapshot().used, 6 * kMiB);
      keep_scratch(std::vector<uint8_t>(4 * kMiB));  // 9 MiB kept, 6 held: the 4 MiB one goes
      picture->end();
      EXPECT_EQ(scratch_kept_bytes(), 5 * kMiB);
      EXPECT_EQ(budget.snapshot().used, 5 * kMiB);
    }  // ended once only

    other = budget.acquire(45 * kMiB, cancel);
    ASSERT_TRUE(other);
    {
      std::optional<ScratchScope::Picture> picture = scope.start_picture(15 * kMiB, cancel);
      ASSERT_TRUE(picture);
      EXPECT_EQ(scratch_kept_bytes(), 0u);
      EXPECT_EQ(budget.snapshot().used, 60 * kMiB);
      keep_scratch(std::vector<uint8_t>(2 * kMiB));
    }
    EXPECT_EQ(budget.snapshot().used, 47 * kMiB);
  }
  EXPECT_EQ(scratch_kept_bytes(), 0u);
  EXPECT_EQ(budget.snapshot().used, 45 * kMiB);
}

// Workers whose kept buffers fill the budget never wait for each other: each frees its own before
// it waits. A picture cancelled while it waits gets nothing and leaves nothing kept.
TEST(Scratch, WorkersKeepingBuffersNeverWaitForEachOther) {
  MemoryBudget budget(8 * kMiB);
  const CancelFlag cancel = make_cancel_flag();
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&] {
      ScratchScope scope(budget);
      for (int i = 0; i < 20; ++i) {
        std::optional<ScratchScope::Picture> picture = scope.start_picture(8 * kMiB, cancel);
        ASSERT_TRUE(picture);
        keep_scratch(std::vector<uint8_t>(3 * kMiB));
        picture->end();
        EXPECT_LE(scratch_kept_bytes(), scope.counted_bytes());
        EXPECT_LE(budget.snapshot().used, budget.total());
      }
    });
  }
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(budget.snapshot().used, 0u);

  ScratchScope scope(budget);
  auto first = scope.start_picture(2 * kMiB, cancel);
  ASSERT_TRUE(first);
  keep_scratch(std::vector<uint8_t>(2 * kMiB));
  first->end();
  auto held = budget.acquire(6 * kMiB, cancel);
  const CancelFlag stop = make_cancel_flag();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop->store(1);
  });
  EXPECT_FALSE(scope.start_picture(4 * kMiB, stop));
  canceller.join();
  EXPECT_EQ(scratch_kept_bytes(), 0u);
  EXPECT_EQ(budget.snapshot().used, 6 * kMiB);
}

}  // namespace
}  // namespace lumeto

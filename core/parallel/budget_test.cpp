#include "core/parallel/budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace lumeto {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
constexpr uint64_t kGiB = 1073741824ull;

TEST(MemoryBudget, TotalsForRam) {
  const std::vector<std::pair<uint64_t, uint64_t>> cases = {
      {0, kGiB},          {2 * kGiB, kGiB},         {4 * kGiB + 3, kGiB},   {4 * kGiB + 4, kGiB + 1},
      {8 * kGiB, 2 * kGiB}, {16 * kGiB, 4 * kGiB},  {24 * kGiB, 6 * kGiB},  {32 * kGiB, 6 * kGiB},
      {UINT64_MAX, 6 * kGiB},
  };
  for (auto [ram, total] : cases) EXPECT_EQ(budget_total_for_ram(ram), total) << ram;
}

TEST(MemoryBudget, RequestsAreCutToTheTotalAndReleasedExactly) {
  MemoryBudget b(2000);
  const CancelFlag flag = make_cancel_flag();
  {
    auto big = b.acquire(3000, flag);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->bytes(), 2000u);
    EXPECT_EQ(b.snapshot().used, 2000u);
  }
  EXPECT_EQ(b.snapshot().used, 0u);

  auto p = b.acquire(600, flag), q = b.acquire(400, flag), r = b.acquire(0, flag);
  ASSERT_TRUE(p && q && r);
  p->release();
  p->release();  // gives back once only
  EXPECT_EQ(b.snapshot().used, 400u);
  auto moved = std::move(*q);
  EXPECT_EQ(b.snapshot().used, 400u);
  *r = std::move(moved);  // the target's own (0) bytes go back, the moved permit stays live
  EXPECT_EQ(b.snapshot().used, 400u);
  r.reset();
  q.reset();
  EXPECT_EQ(b.snapshot().used, 0u);
  EXPECT_EQ(b.snapshot().total, 2000u);
}

TEST(MemoryBudget, ACancelledJobGetsNothingAtOnce) {
  MemoryBudget b(2000);
  const CancelFlag flag = make_cancel_flag();
  flag->store(1);
  const auto start = Clock::now();
  EXPECT_FALSE(b.acquire(1, flag));
  EXPECT_LT(Clock::now() - start, milliseconds(50));
  EXPECT_EQ(b.snapshot().used, 0u);
}

TEST(MemoryBudget, AWaiterIsWokenByARelease) {
  MemoryBudget b(2000);
  const CancelFlag flag = make_cancel_flag();
  auto first = b.acquire(1500, flag);
  std::atomic<bool> released{false};
  Clock::time_point released_at;
  auto waiter = std::async(std::launch::async, [&] {
    auto p = b.acquire(1500, flag);
    const bool after = released.load();
    return std::make_pair(after, Clock::now());
  });
  std::this_thread::sleep_for(milliseconds(120));  // at least one full slice of waiting
  released_at = Clock::now();
  released = true;
  first.reset();
  const auto [after, granted_at] = waiter.get();
  EXPECT_TRUE(after);
  EXPECT_LT(granted_at - released_at, milliseconds(95));  // the wake, not the next slice
  EXPECT_EQ(b.snapshot().used, 0u);
}

TEST(MemoryBudget, CancellingAWaiterEndsItsWaitWithinASlice) {
  MemoryBudget b(1000);
  const CancelFlag holder = make_cancel_flag(), job = make_cancel_flag();
  auto held = b.acquire(1000, holder);
  auto waiter = std::async(std::launch::async, [&] { return b.acquire(1, job).has_value(); });
  std::this_thread::sleep_for(milliseconds(30));
  const auto cancelled_at = Clock::now();
  job->store(1);
  EXPECT_FALSE(waiter.get());
  EXPECT_LT(Clock::now() - cancelled_at, milliseconds(250));
  EXPECT_EQ(b.snapshot().used, 1000u);
}

TEST(MemoryBudget, APermitTakesAnotherInAndGivesPartBack) {
  MemoryBudget b(1000);
  const CancelFlag flag = make_cancel_flag();
  auto p = b.acquire(400, flag), q = b.acquire(300, flag);
  ASSERT_TRUE(p && q);
  p->absorb(std::move(*q));
  EXPECT_EQ(p->bytes(), 700u);
  q.reset();  // empty: gives nothing back
  EXPECT_EQ(b.snapshot().used, 700u);
  p->shrink_to(250);
  EXPECT_EQ(b.snapshot().used, 250u);
  p->shrink_to(900);  // holds no more than 250
  EXPECT_EQ(p->bytes(), 250u);
  p.reset();
  EXPECT_EQ(b.snapshot().used, 0u);
}

}  // namespace
}  // namespace lumeto

/*
 * Checks the budget's arithmetic on one thread and its waiting on two. The exact sums are read
 * from snapshot().used after permits are moved, split, merged, shrunk or destroyed. The waiting
 * tests start a second thread that asks for more than is free, sleep so that it can begin to wait,
 * and then release bytes or set its flag; time limits tell a prompt wake from a slice that ran
 * out.
 */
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
  // The quarter is rounded down: 4 GiB + 3 still gives 1 GiB, and one byte more gives 1 GiB + 1.
  // From 24 GiB upward the result stays at 6 GiB.
  const std::vector<std::pair<uint64_t, uint64_t>> cases = {
      {0, kGiB},
      {2 * kGiB, kGiB},
      {4 * kGiB + 3, kGiB},
      {4 * kGiB + 4, kGiB + 1},
      {8 * kGiB, 2 * kGiB},
      {16 * kGiB, 4 * kGiB},
      {24 * kGiB, 6 * kGiB},
      {32 * kGiB, 6 * kGiB},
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

  // A request for 0 bytes yields a real permit tied to the budget, which can later take over
  // another one's bytes.
  auto p = b.acquire(600, flag), q = b.acquire(400, flag), r = b.acquire(0, flag);
  ASSERT_TRUE(p && q && r);
  p->release();
  p->release();  // gives back once only
  EXPECT_EQ(b.snapshot().used, 400u);
  auto moved = std::move(*q);
  EXPECT_EQ(b.snapshot().used, 400u);
  *r = std::move(moved);  // the target's own (0) bytes go back, the moved permit stays live
  EXPECT_EQ(b.snapshot().used, 400u);
  // This permit took over the 400 bytes that came from q, so used falls to 0 here; q was emptied
  // by the move and has nothing left to return.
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
  // Half a slice: a call that had waited even once would take longer.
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
    // Read after the grant. The main thread sets the flag before it frees the bytes, so a false
    // value here would mean the grant came too early.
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
  // The waiter looks at its flag after at most one slice of 100 ms; the rest is slack for a busy
  // machine.
  EXPECT_LT(Clock::now() - cancelled_at, milliseconds(250));
  EXPECT_EQ(b.snapshot().used, 1000u);
}

TEST(MemoryBudget, ASplitPermitGivesBackEachShareOnItsOwn) {
  MemoryBudget b(1000);
  auto whole = b.acquire(700, CancelFlag{});
  BudgetPermit part = whole->split(300);
  EXPECT_EQ(std::make_pair(whole->bytes(), part.bytes()), std::make_pair(uint64_t(400), uint64_t(300)));
  EXPECT_EQ(b.snapshot().used, 700u);
  EXPECT_EQ(whole->split(5000).bytes(), 400u);  // at most all of it; the split-off share dies at once
  EXPECT_EQ(b.snapshot().used, 300u);
  // After both splits this permit holds 0 bytes, so its end changes nothing.
  whole.reset();
  EXPECT_EQ(b.snapshot().used, 300u);
  part.release();
  EXPECT_EQ(b.snapshot().used, 0u);
}

// Memory kept only to save work is given up to a request that does not fit, before it waits, and
// only then; a removed reclaimer is never called again.
TEST(MemoryBudget, ARequestThatDoesNotFitReclaimsKeptMemoryBeforeWaiting) {
  MemoryBudget b(1000);
  std::optional<BudgetPermit> kept = b.acquire(800, CancelFlag{});
  std::atomic<int> calls{0};
  // The reclaimer runs on the thread that calls acquire and changes kept without a lock, so kept
  // must not be touched elsewhere while a request may be waiting.
  const uint64_t id = b.add_reclaimer([&] {
    ++calls;
    kept.reset();
  });
  // 800 + 200 is exactly the total, so it fits and no reclaimer runs. The permit is a temporary
  // and gives its 200 bytes back at the end of the statement.
  EXPECT_TRUE(b.acquire(200, CancelFlag{}));
  EXPECT_EQ(calls.load(), 0);
  const auto start = Clock::now();
  // 800 + 900 exceeds 1000. The reclaimer frees the 800, and the second look finds room, so the
  // call returns without sleeping.
  auto big = b.acquire(900, CancelFlag{});
  ASSERT_TRUE(big);
  EXPECT_LT(Clock::now() - start, milliseconds(50));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(b.try_acquire(200));  // a request that may not wait reclaims nothing
  EXPECT_EQ(calls.load(), 1);
  // Removed before kept is filled again; otherwise the next waiter would empty it, get its 900
  // bytes and never need to be cancelled.
  b.remove_reclaimer(id);
  big.reset();
  kept = b.acquire(800, CancelFlag{});
  const CancelFlag job = make_cancel_flag();
  auto waiter = std::async(std::launch::async, [&] { return b.acquire(900, job).has_value(); });
  std::this_thread::sleep_for(milliseconds(30));
  job->store(1);
  EXPECT_FALSE(waiter.get());
  EXPECT_EQ(calls.load(), 1);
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
  // 700 - 250 = 450 bytes go back at once, while the permit lives on with the rest.
  p->shrink_to(250);
  EXPECT_EQ(b.snapshot().used, 250u);
  p->shrink_to(900);  // holds no more than 250
  EXPECT_EQ(p->bytes(), 250u);
  p.reset();
  EXPECT_EQ(b.snapshot().used, 0u);
}

}  // namespace
}  // namespace lumeto

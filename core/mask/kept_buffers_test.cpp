#include "core/mask/kept_buffers.h"

#include <gtest/gtest.h>

namespace lumeto {
namespace {

TEST(KeptBuffers, AKeptBufferIsCountedInTheBudgetUntilTakenAgain) {
  MemoryBudget budget(1000);
  const uint64_t made = kept_buffers_allocated();
  {
    KeptBuffers kept(budget);
    std::vector<uint8_t> a = kept.take(300);
    EXPECT_EQ(a.size(), 300u);
    EXPECT_EQ(kept_buffers_allocated(), made + 1);
    const uint8_t* at = a.data();
    kept.keep(std::move(a));
    EXPECT_EQ(budget.snapshot().used, 300u);
    EXPECT_EQ(kept.kept_bytes(), 300u);

    // A smaller request gets the kept buffer, cut to its size; the taker's permit counts it now.
    std::vector<uint8_t> b = kept.take(200);
    EXPECT_EQ(b.data(), at);
    EXPECT_EQ(b.size(), 200u);
    EXPECT_EQ(kept_buffers_allocated(), made + 1);
    EXPECT_EQ(budget.snapshot().used, 0u);
    // A larger one than any kept gets a new buffer; so does one of less than half a kept one, which
    // stays kept: a small picture's permit would not count a large buffer.
    EXPECT_EQ(kept.take(400).size(), 400u);
    EXPECT_EQ(kept_buffers_allocated(), made + 2);
    kept.keep(kept.take(300));
    EXPECT_EQ(kept.take(149).size(), 149u);
    EXPECT_EQ(kept_buffers_allocated(), made + 4);
    EXPECT_EQ(kept.kept_bytes(), 300u);
    kept.clear();

    // No room in the budget: the buffer is freed, not kept outside it.
    auto held = budget.try_acquire(900);
    kept.keep(std::move(b));
    EXPECT_EQ(kept.kept_bytes(), 0u);
    EXPECT_EQ(budget.snapshot().used, 900u);
    held.reset();

    // Beyond KEPT_BUFFERS the smallest go, their bytes given back.
    for (size_t i = 1; i <= KEPT_BUFFERS + 2; ++i) kept.keep(std::vector<uint8_t>(i * 10));
    EXPECT_EQ(kept.kept_bytes(), 30u + 40u + 50u + 60u);
    EXPECT_EQ(budget.snapshot().used, 180u);
    kept.clear();
    EXPECT_EQ(budget.snapshot().used, 0u);
    kept.keep(std::vector<uint8_t>(70));
  }
  EXPECT_EQ(budget.snapshot().used, 0u);  // the destructor gives back what is still kept
}

}  // namespace
}  // namespace lumeto

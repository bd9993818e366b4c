#include "foundation/lock_order.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "foundation/ranked_mutex.hpp"

namespace zolk {
namespace {

TEST(LockOrder, LocksTakenInTheTablesOrderNestAndReleaseInAnyOrder)
{
    RankedMutex operations(LockRank::operations);
    RankedMutex events(LockRank::event_log);
    RankedMutex registry(LockRank::thread_registry);
    {
        std::unique_lock outer(operations);
        std::unique_lock middle(events);
        std::unique_lock inner(registry);
        middle.unlock();  // released out of order: the others stay recorded
        inner.unlock();
        std::unique_lock again(events);
    }
    // Nothing is held any more: the earliest rank may be taken again.
    std::lock_guard first(operations);
}

TEST(LockOrder, ATryLockIsRecordedWithoutTheCheck)
{
    RankedMutex events(LockRank::event_log);
    RankedMutex operations(LockRank::operations);
    std::lock_guard held(events);
    ASSERT_TRUE(operations.try_lock());  // a try-lock cannot deadlock
    operations.unlock();
}

TEST(LockOrder, RanksHaveTheirTableNames)
{
    EXPECT_EQ(lock_rank_name(LockRank::journal_write), "journal_write");
    EXPECT_EQ(lock_rank_name(LockRank::attached_tools), "attached_tools");
}

#if defined(ZOLK_CHECKED_BUILD)

TEST(LockOrderDeathTest, TakingAnEarlierLockWhileHoldingALaterOneAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RankedGuarded<int> operations(LockRank::operations, 0);
    RankedGuarded<int> events(LockRank::event_log, 0);
    EXPECT_DEATH(
        {
            auto log = events.lock();
            auto state = operations.lock();
        },
        "lock order violated: taking operations while holding event_log");
}

TEST(LockOrderDeathTest, TwoLocksOfOneRankAreNeverHeldTogether)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RankedMutex first(LockRank::models);
    RankedMutex second(LockRank::models);
    EXPECT_DEATH(
        {
            std::lock_guard a(first);
            std::lock_guard b(second);
        },
        "taking models while holding models");
}

#endif

}  // namespace
}  // namespace zolk

#include "harness/turns/operations.hpp"

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/turns/turn_state.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness {
namespace {

using engine_state::Operation;
using engine_state::TurnState;

struct OperationsTest : testing::HarnessFixture {
    void SetUp() override { create(); }

    // An operation of thread "t1" running turn `turn`, listed among the cut operations.
    void add_cut_operation(std::string const& key, std::string const& turn)
    {
        auto state = harness->operations().lock();
        state->operations.insert_or_assign(key, Operation{.key = key,
                                                          .thread_id = "t1",
                                                          .fingerprint = "f",
                                                          .turn_id = turn,
                                                          .state = TurnState::in_progress});
        state.cut_operations().insert(key);
    }
};

// Settling a cut operation drops its key, marks it interrupted and notes it settled in one step: of callers settling
// one operation at once exactly one does it, and a reader never finds it interrupted without its settled mark.
TEST_F(OperationsTest, ConcurrentSettlementsSettleACutOperationOnceAndReadersNeverSeeItHalfSettled)
{
    constexpr int kCallers = 4;
    constexpr int kRounds = 25;
    std::atomic<int> half_settled{0};
    for (int round = 0; round < kRounds; ++round) {
        std::string const key = "op-" + std::to_string(round);
        std::string const turn = "u-" + std::to_string(round);
        add_cut_operation(key, turn);

        std::latch start(kCallers + 1);
        std::atomic<bool> done{false};
        std::thread reader([&] {
            start.arrive_and_wait();
            while (!done.load()) {
                auto const found = find_turn_operation(*harness, "t1", turn);
                if (found && found->state == TurnState::interrupted && !found->settled)
                    ++half_settled;
            }
        });
        std::atomic<int> settled{0};
        std::vector<std::thread> callers;
        for (int c = 0; c < kCallers; ++c) {
            callers.emplace_back([&] {
                start.arrive_and_wait();
                auto const result = settle_cut_operation(*harness, key);
                ASSERT_TRUE(result.has_value()) << result.error();
                if (*result)
                    ++settled;
            });
        }
        for (auto& caller : callers)
            caller.join();
        done = true;
        reader.join();

        EXPECT_EQ(settled.load(), 1) << key;
        auto const found = find_turn_operation(*harness, "t1", turn);
        ASSERT_TRUE(found.has_value()) << key;
        EXPECT_EQ(found->state, TurnState::interrupted) << key;
        EXPECT_TRUE(found->settled) << key;
    }
    EXPECT_EQ(half_settled.load(), 0);
    EXPECT_TRUE(harness->operations().cut_keys().empty());
    EXPECT_EQ(harness->operations().settled_cut_keys().size(), std::size_t{kRounds});
}

#if defined(ZOLK_CHECKED_BUILD)

// The parts carry their ranks: reading the engine state while holding a later part's lock is caught in test builds
// before it can deadlock against the sign-in flow, which takes them the other way round.
TEST(HarnessPartsDeathTest, TakingTheOperationsLockWhileHoldingTheLoginRecordsAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Operations operations;
    Accounts accounts;
    EXPECT_DEATH(
        {
            auto records = accounts.login_records();
            auto state = operations.lock();
        },
        "lock order violated: taking operations while holding login_records");
}

#endif

}  // namespace
}  // namespace zolk::harness

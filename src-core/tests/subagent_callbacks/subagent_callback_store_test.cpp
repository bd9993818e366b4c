#include <gtest/gtest.h>

#include <thread>

#include "app_store/sessions.hpp"
#include "app_store/store_fixture.hpp"
#include "foundation/sha256.hpp"
#include "subagent_callbacks/subagent_callback_store.hpp"

namespace zolk::subagent_callbacks {
namespace {

using zolk::testing::is_error;

subagents::Subagent child(std::string id, std::string root = "root-1", std::string parent = "root-1")
{
    return subagents::Subagent{.id = std::move(id), .parent = std::move(parent), .root = std::move(root),
                               .name = "Ayudante", .status = "working"};
}

// The callback store on the same app.sqlite3 as a real application store.
class CallbackStoreTest : public app_store::testing::StoreFixture {
protected:
    CallbackStoreTest() { callbacks = ZOLK_ASSERT_OK(open_subagent_callback_store(store->path(), 0)); }

    bool record(subagents::Subagent const& subagent, std::string_view turn, std::string_view kind,
                std::int64_t event_id, std::string_view profile = "p1", std::string_view account = "a1")
    {
        return ZOLK_ASSERT_OK(record_subagent_callback(*callbacks, profile, account, subagent, turn, kind, event_id));
    }

    // id, state, operation and turn of every row, oldest event first.
    std::string states()
    {
        return rows("SELECT child||'/'||child_turn||'/'||kind AS row,state,operation,turn FROM "
                    "zolk_subagent_callbacks ORDER BY event_id,kind");
    }

    std::unique_ptr<SubagentCallbackStore> callbacks;
};

TEST_F(CallbackStoreTest, CursorKeepsItsFirstValueAndOnlyMovesUp)
{
    ZOLK_ASSERT_OK(raise_callback_cursor(*callbacks, 40));
    auto reopened = ZOLK_ASSERT_OK(open_subagent_callback_store(store->path(), 90));
    EXPECT_EQ(ZOLK_ASSERT_OK(read_callback_cursor(*reopened)), 40);

    ZOLK_ASSERT_OK(raise_callback_cursor(*reopened, 12));
    EXPECT_EQ(ZOLK_ASSERT_OK(read_callback_cursor(*reopened)), 40);
    ZOLK_ASSERT_OK(raise_callback_cursor(*reopened, 41));
    EXPECT_EQ(ZOLK_ASSERT_OK(read_callback_cursor(*callbacks)), 41);

    exec("DELETE FROM zolk_subagent_callback_meta");
    EXPECT_TRUE(is_error(read_callback_cursor(*callbacks), "storage_error", 500, kStorageErrorMessage));
}

TEST_F(CallbackStoreTest, RecordsEachIdentityOnceWhateverEventOrAccountReportsIt)
{
    EXPECT_TRUE(record(child("c1"), "t1", "completion", 7, "p1", "a1"));
    EXPECT_FALSE(record(child("c1"), "t1", "completion", 9, "p1", "a2"));
    EXPECT_TRUE(record(child("c1"), "t1", "message", 8));
    EXPECT_EQ(rows("SELECT id,account,event_id,parent,root FROM zolk_subagent_callbacks WHERE kind='completion'"),
              R"([{"account":"a1","event_id":7,"id":")" +
                  sha256_hex(R"(["p1","root-1","c1","t1","completion"])") + R"(","parent":"root-1","root":"root-1"}])");

    // Refused before any statement: nothing is written.
    auto stopped = child("c2");
    stopped.stop_requested = true;
    EXPECT_FALSE(record(child("c2"), "t1", "interrupted", 10));
    EXPECT_FALSE(record(child("c2"), "", "completion", 10));
    EXPECT_FALSE(record(stopped, "t1", "completion", 10));

    // A final row is never revived.
    ZOLK_ASSERT_OK(cancel_pending_subagent_callbacks(*callbacks, "root-1", "c1"));
    EXPECT_FALSE(record(child("c1"), "t1", "completion", 11));
    EXPECT_EQ(states(), R"([{"operation":null,"row":"c1/t1/completion","state":"cancelled","turn":null},)"
                        R"({"operation":null,"row":"c1/t1/message","state":"cancelled","turn":null}])");
}

TEST_F(CallbackStoreTest, ListsPendingOldestFirstAndARootNewestFirstAtMostOneHundred)
{
    for (int i = 150; i >= 1; --i)
        ASSERT_TRUE(record(child("c" + std::to_string(i)), "t", "completion", i));
    record(child("other", "root-2", "root-2"), "t", "failure", 0);

    auto const pending = ZOLK_ASSERT_OK(pending_subagent_callbacks(*callbacks));
    ASSERT_EQ(pending.size(), 100u);
    EXPECT_EQ(pending.front().event_id, 0);
    EXPECT_EQ(pending[1].event_id, 1);
    EXPECT_EQ(pending.back().event_id, 99);

    auto const root = ZOLK_ASSERT_OK(root_subagent_callbacks(*callbacks, "root-1"));
    ASSERT_EQ(root.size(), 100u);
    EXPECT_EQ(root.front().event_id, 150);
    EXPECT_EQ(root.back().event_id, 51);
    auto const& row = root.front();
    EXPECT_EQ(std::tie(row.profile, row.account, row.root, row.parent, row.child, row.child_turn, row.kind, row.state),
              std::make_tuple("p1", "a1", "root-1", "root-1", "c150", "t", "completion", "pending"));
    EXPECT_FALSE(row.operation);
    EXPECT_FALSE(row.turn);
}

TEST_F(CallbackStoreTest, ClaimsAWholeBatchOrNothingAndFinishesOnlyItsDispatchingRows)
{
    record(child("c1"), "t", "completion", 1);
    record(child("c2"), "t", "completion", 2);
    record(child("c3"), "t", "completion", 3);
    auto const ids = [&] {
        std::vector<std::string> ids;
        for (auto const& row : ZOLK_ASSERT_OK(pending_subagent_callbacks(*callbacks)))
            ids.push_back(row.id);
        return ids;
    }();
    ZOLK_ASSERT_OK(cancel_pending_subagent_callbacks(*callbacks, "root-1", "c2"));
    auto const before = states();
    EXPECT_FALSE(ZOLK_ASSERT_OK(claim_subagent_callbacks(*callbacks, ids, "op-1")));
    EXPECT_EQ(states(), before);
    std::vector<std::string> const missing = {ids[0], "no-such-id"};
    EXPECT_FALSE(ZOLK_ASSERT_OK(claim_subagent_callbacks(*callbacks, missing, "op-1")));
    EXPECT_TRUE(ZOLK_ASSERT_OK(claim_subagent_callbacks(*callbacks, {}, "op-1")));
    EXPECT_EQ(states(), before);

    std::vector<std::string> const claimable = {ids[0], ids[2]};
    EXPECT_TRUE(ZOLK_ASSERT_OK(claim_subagent_callbacks(*callbacks, claimable, "op-1")));
    EXPECT_EQ(ZOLK_ASSERT_OK(dispatching_subagent_callbacks(*callbacks)).size(), 2u);
    EXPECT_TRUE(ZOLK_ASSERT_OK(callback_operation_exists(*callbacks, "op-1")));
    EXPECT_FALSE(ZOLK_ASSERT_OK(callback_operation_exists(*callbacks, "op-2")));
    // Claimed rows are no longer pending, so neither a second claim nor a cancel reaches them.
    EXPECT_FALSE(ZOLK_ASSERT_OK(claim_subagent_callbacks(*callbacks, claimable, "op-2")));
    ZOLK_ASSERT_OK(cancel_pending_subagent_callbacks(*callbacks, "root-1", std::nullopt));

    EXPECT_TRUE(is_error(finish_subagent_callbacks(*callbacks, "op-1", "pending", std::nullopt),
                         "callback_state_invalid", 409, kGenericErrorMessage));
    ZOLK_ASSERT_OK(finish_subagent_callbacks(*callbacks, "op-9", "failed", std::nullopt));
    ZOLK_ASSERT_OK(finish_subagent_callbacks(*callbacks, "op-1", "delivered", "turn-9"));
    ZOLK_ASSERT_OK(finish_subagent_callbacks(*callbacks, "op-1", "failed", std::nullopt));
    EXPECT_EQ(states(), R"([{"operation":"op-1","row":"c1/t/completion","state":"delivered","turn":"turn-9"},)"
                        R"({"operation":null,"row":"c2/t/completion","state":"cancelled","turn":null},)"
                        R"({"operation":"op-1","row":"c3/t/completion","state":"delivered","turn":"turn-9"}])");
}

TEST_F(CallbackStoreTest, CancelsOnlyTheNamedChildAndMarksOtherAccountsChanged)
{
    record(child("c1"), "t", "completion", 1, "p1", "a1");
    record(child("c2"), "t", "completion", 2, "p1", "a2");
    record(child("c3"), "t", "completion", 3, "p2", "a1");
    record(child("c4", "root-2", "root-2"), "t", "completion", 4, "p1", "a1");
    record(child("c5"), "t", "completion", 5, "p1", "a1");

    ZOLK_ASSERT_OK(cancel_pending_subagent_callbacks(*callbacks, "root-1", "c5"));
    ZOLK_ASSERT_OK(mark_callbacks_account_changed(*callbacks, "p1", "a1"));
    EXPECT_EQ(rows("SELECT child,state FROM zolk_subagent_callbacks ORDER BY event_id"),
              R"([{"child":"c1","state":"pending"},{"child":"c2","state":"account_changed"},)"
              R"({"child":"c3","state":"account_changed"},{"child":"c4","state":"pending"},)"
              R"({"child":"c5","state":"cancelled"}])");
}

TEST_F(CallbackStoreTest, WritesWhileTheApplicationStoreWritesTheSameFile)
{
    constexpr int kRounds = 150;
    std::atomic<int> failures{0};
    std::jthread app_writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            Json const request = {{"name", "Sesión " + std::to_string(i)}};
            if (!app_store::create_session(*store, request))
                ++failures;
        }
    });
    std::jthread callback_writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            auto const id = "c" + std::to_string(i);
            auto recorded = record_subagent_callback(*callbacks, "p1", "a1", child(id), "t", "completion", i);
            std::vector<std::string> const ids = {subagent_callback_id("p1", "root-1", id, "t", "completion")};
            auto claimed = claim_subagent_callbacks(*callbacks, ids, "op-" + id);
            if (!recorded || !*recorded || !claimed || !*claimed)
                ++failures;
        }
    });
    app_writer.join();
    callback_writer.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ZOLK_ASSERT_OK(dispatching_subagent_callbacks(*callbacks)).size(), static_cast<std::size_t>(kRounds));
    EXPECT_EQ(rows("SELECT count(*) AS n FROM sessions"), R"([{"n":150}])");
}

}  // namespace
}  // namespace zolk::subagent_callbacks

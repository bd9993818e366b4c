#include "history_store/history_state.hpp"

#include <gtest/gtest.h>

#include "app_store/app_store.hpp"
#include "history_fixture.hpp"

namespace zolk::history_store {
namespace {

using zolk::testing::is_error;

constexpr std::string_view kStorageMessage =
    "No se pudo guardar. Conserva el borrador y consulta el estado antes de repetir.";

struct HistoryState : testing::HistoryFixture {};

TEST_F(HistoryState, ChatStatesReadStaleAsAnyNonZeroAndTheCursorAsStored)
{
    add_history_chat("a", "thread-a", 10, 0, 7);
    add_history_chat("b", "thread-b", 10, 2, -3);

    auto const a = ZOLK_ASSERT_OK(read_history_chat_state(*store, "a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->thread_id, "thread-a");
    EXPECT_FALSE(a->stale);
    EXPECT_EQ(a->event_cursor, 7);
    EXPECT_FALSE(ZOLK_ASSERT_OK(read_history_chat_state(*store, "never-filled")));

    auto const all = ZOLK_ASSERT_OK(list_history_chat_states(*store));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all.at("b").stale);
    EXPECT_EQ(all.at("b").event_cursor, -3);
    EXPECT_EQ(all.at("b").thread_id, "thread-b");
}

TEST_F(HistoryState, ChatNeverFilledNeverNeedsRefill)
{
    add_action("op", "c", "completed", "t1", 500);
    EXPECT_FALSE(ZOLK_ASSERT_OK(history_needs_refill(*store, "c")));
}

TEST_F(HistoryState, RefillIsNeededOnlyForATurnSettledAfterTheFillThatTheCopyDoesNotShowEnded)
{
    struct Case {
        std::string_view name;
        std::string_view status;
        std::optional<std::string_view> turn;
        double updated_at;
        std::optional<std::string> stored_turn;  // entry of the turn row for "t", when stored
        bool expected;
    };
    std::vector<Case> const cases{
        {"settled at the fill itself", "completed", "t", 100.0, std::nullopt, false},
        {"completed a moment later", "completed", "t", 100.001, std::nullopt, true},
        {"failed later", "failed", "t", 101, std::nullopt, true},
        {"interrupted later", "interrupted", "t", 101, std::nullopt, true},
        {"stored turn completed", "completed", "t", 101, R"({"id":"t","status":"completed"})", false},
        {"stored turn failed", "completed", "t", 101, R"({"id":"t","status":"failed"})", false},
        {"stored turn interrupted", "failed", "t", 101, R"({"id":"t","status":"interrupted"})", false},
        {"stored turn still in progress", "completed", "t", 101, R"({"id":"t","status":"inProgress"})", true},
        {"stored turn without status", "completed", "t", 101, R"({"id":"t"})", true},
        {"running", "running", "t", 101, std::nullopt, false},
        {"uncertain", "uncertain", "t", 101, std::nullopt, false},
        {"no turn yet", "completed", std::nullopt, 101, std::nullopt, false},
    };
    int n = 0;
    for (auto const& c : cases) {
        auto const chat = "chat-" + std::to_string(n++);
        add_history_chat(chat, "thread-" + chat, 100.0);
        add_action("op-" + chat, chat, c.status, c.turn, c.updated_at);
        if (c.stored_turn)
            add_turn(chat, "t", 1, *c.stored_turn);
        EXPECT_EQ(ZOLK_ASSERT_OK(history_needs_refill(*store, chat)), c.expected) << c.name;
    }
}

TEST_F(HistoryState, RefillCheckFailsWithoutItsIndex)
{
    add_history_chat("c", "thread", 100);
    exec("DROP INDEX desktop_actions_chat_updated");
    EXPECT_TRUE(is_error(history_needs_refill(*store, "c"), "storage_error", 500, kStorageMessage));
}

TEST_F(HistoryState, TurnEngineStatesGiveTheTextOfStringsObjectsAndArrays)
{
    add_turn("c", "s", 1, R"({"engine_state":"plain","id":"s"})");
    add_turn("c", "o", 2, R"({"engine_state":{"b":1,"a":[true]},"id":"o"})");
    add_turn("c", "l", 3, R"({"engine_state":[1,"x"],"id":"l"})");
    add_turn("c", "n", 4, R"({"engine_state":null,"id":"n"})");
    add_turn("c", "none", 5);
    add_turn("other", "x", 1, R"({"engine_state":"elsewhere"})");

    auto const states = ZOLK_ASSERT_OK(list_turn_engine_states(*store, "c"));
    std::map<std::string, std::string, std::less<>> const expected{
        {"s", "plain"}, {"o", R"({"b":1,"a":[true]})"}, {"l", R"([1,"x"])"}};
    EXPECT_EQ(states, expected);

    add_turn("c", "number", 6, R"({"engine_state":3})");
    EXPECT_TRUE(is_error(list_turn_engine_states(*store, "c"), "storage_error", 500, kStorageMessage));
}

TEST_F(HistoryState, TurnOperationsListOnlyOperationsWithATurnWithOrWithoutTheLock)
{
    add_action("op1", "c", "completed", "t1", 1);
    add_action("op2", "c", "sent", std::nullopt, 2);
    add_action("op3", "c", "running", "t3", 3);
    add_action("op4", "other", "completed", "t4", 4);

    auto labels = [](std::vector<TurnOperation> const& operations) {
        std::set<std::string> out;
        for (auto const& op : operations)
            out.insert(op.operation_id + ">" + op.turn_id);
        return out;
    };
    std::set<std::string> const expected{"op1>t1", "op3>t3"};
    EXPECT_EQ(labels(ZOLK_ASSERT_OK(list_turn_operations(*store, "c"))), expected);

    auto lock = ZOLK_ASSERT_OK(store->lock());
    ZOLK_ASSERT_OK(lock.db().exec("BEGIN IMMEDIATE"));
    EXPECT_EQ(labels(ZOLK_ASSERT_OK(list_turn_operations_locked(lock.db(), "c"))), expected);
    ZOLK_ASSERT_OK(lock.db().exec("ROLLBACK"));
}

}  // namespace
}  // namespace zolk::history_store

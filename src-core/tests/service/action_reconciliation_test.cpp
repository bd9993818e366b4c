#include "service/sync/action_reconciliation.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store_harness_fixture.hpp"

namespace zolk::service {
namespace {

using engine_state::Operation;
using engine_state::TurnState;

struct ActionReconciliation : testing::StoreHarnessFixture {
    // The harness records the turn `turn_id` of `thread_id` under the operation key `key`.
    void harness_turn(std::string const& key, std::string const& thread_id, std::string const& turn_id,
                      TurnState state, bool terminal_conflict = false)
    {
        add_operation(Operation{.key = key, .thread_id = thread_id, .turn_id = turn_id,
                                .terminal_conflict = terminal_conflict, .state = state});
    }

    std::string action_status(std::string const& id)
    {
        return rows("SELECT status FROM desktop_actions WHERE id='" + id + "'");
    }
};

TEST_F(ActionReconciliation, SettlesARunningOperationOnlyWhenItsTurnIsOver)
{
    struct Case {
        char const* name;
        char const* stored = "running";                 // the operation's status in the store
        std::optional<TurnState> harness_state;        // none: the harness knows no operation for the turn
        bool terminal_conflict = false;
        bool cut_by_harness = false;                   // the harness interrupted the turn itself
        SettleMissing settle_missing = SettleMissing::No;
        bool other_open_operation = false;             // another turn of the thread is still open
        bool changed = false;
        char const* status = "running";                // the operation's status afterwards
        char const* chat_state = "working";
        bool turn_cut_row = false;
    };
    std::vector<Case> const cases{
        {.name = "turn in progress", .harness_state = TurnState::in_progress},
        {.name = "turn sending", .harness_state = TurnState::sending},
        {.name = "turn uncertain", .harness_state = TurnState::uncertain},
        {.name = "turn interrupting", .harness_state = TurnState::interrupting},
        {.name = "turn completed", .harness_state = TurnState::completed, .changed = true, .status = "completed",
         .chat_state = "ready"},
        {.name = "stopping, turn completed", .stored = "stopping", .harness_state = TurnState::completed,
         .changed = true, .status = "completed", .chat_state = "ready"},
        {.name = "turn failed", .harness_state = TurnState::failed, .changed = true, .status = "failed",
         .chat_state = "error"},
        {.name = "turn interrupted by the engine", .harness_state = TurnState::interrupted, .changed = true,
         .status = "interrupted", .chat_state = "ready"},
        {.name = "turn cut by the harness", .harness_state = TurnState::interrupted, .cut_by_harness = true,
         .changed = true, .status = "interrupted", .chat_state = "ready", .turn_cut_row = true},
        {.name = "terminal conflict", .harness_state = TurnState::completed, .terminal_conflict = true},
        {.name = "unknown turn, event sync"},
        {.name = "unknown turn, idle thread", .settle_missing = SettleMissing::Yes, .changed = true,
         .status = "interrupted", .chat_state = "ready", .turn_cut_row = true},
        {.name = "unknown turn, thread busy with another turn", .settle_missing = SettleMissing::Yes,
         .other_open_operation = true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        auto const n = std::to_string(i);
        std::string const chat = "c" + n, thread = "th" + n, turn = "tu" + n, action = "a" + n;
        add_chat(chat, thread, c.stored == std::string_view("stopping") ? "stopping" : "working");
        add_action(action, chat, c.stored, turn);
        if (c.harness_state)
            harness_turn("op" + n, thread, turn, *c.harness_state, c.terminal_conflict);
        if (c.cut_by_harness)
            harness->operations().lock().settled_cut_operations().insert("op" + n);
        if (c.other_open_operation)
            harness_turn("other" + n, thread, "tu-other" + n, TurnState::in_progress);

        EXPECT_EQ(ZOLK_ASSERT_OK(reconcile_chat_actions(*store, *harness, chat, c.settle_missing)), c.changed)
            << c.name;
        EXPECT_EQ(action_status(action), R"([{"status":")" + std::string(c.status) + R"("}])") << c.name;
        EXPECT_EQ(rows("SELECT state FROM desktop_chats WHERE id='" + chat + "'"),
                  R"([{"state":")" + std::string(c.chat_state) + R"("}])")
            << c.name;
        EXPECT_EQ(rows("SELECT count(*) AS n FROM desktop_activity WHERE kind='turn_cut' AND chat_id='" + chat + "'"),
                  c.turn_cut_row ? R"([{"n":1}])" : R"([{"n":0}])")
            << c.name;
        // A second pass finds nothing left to settle.
        EXPECT_FALSE(ZOLK_ASSERT_OK(reconcile_chat_actions(*store, *harness, chat, c.settle_missing))) << c.name;
    }
}

TEST_F(ActionReconciliation, AChatWithoutAThreadIsLeftAsItIs)
{
    add_chat("c", "");
    add_action("a", "c", "running", "tu");
    harness_turn("op", "th", "tu", TurnState::completed);
    EXPECT_FALSE(ZOLK_ASSERT_OK(reconcile_chat_actions(*store, *harness, "c", SettleMissing::Yes)));
    EXPECT_EQ(action_status("a"), R"([{"status":"running"}])");
}

TEST_F(ActionReconciliation, OnlyTheTenNewestOperationsAreExamined)
{
    add_chat("c", "th");
    add_action("old", "c", "running", "tu-old", 1);
    harness_turn("op-old", "th", "tu-old", TurnState::completed);
    for (int i = 0; i < 10; ++i)
        add_action("new" + std::to_string(i), "c", "completed", "tu" + std::to_string(i), 10 + i);
    EXPECT_FALSE(ZOLK_ASSERT_OK(reconcile_chat_actions(*store, *harness, "c", SettleMissing::Yes)));
    EXPECT_EQ(action_status("old"), R"([{"status":"running"}])");
}

TEST_F(ActionReconciliation, SettlesEveryEndedTurnOfTheChatAndSkipsOperationsWithoutATurn)
{
    add_chat("c", "th");
    add_action("unbound", "c", "running", "", 1);
    add_action("done", "c", "running", "tu1", 2);
    add_action("cut", "c", "stopping", "tu2", 3);
    harness_turn("op1", "th", "tu1", TurnState::completed);
    EXPECT_TRUE(ZOLK_ASSERT_OK(reconcile_chat_actions(*store, *harness, "c", SettleMissing::Yes)));
    EXPECT_EQ(rows("SELECT id,status FROM desktop_actions ORDER BY created_at"),
              R"([{"id":"unbound","status":"running"},{"id":"done","status":"completed"},)"
              R"({"id":"cut","status":"interrupted"}])");
}

TEST_F(ActionReconciliation, AMissingChatIsNotFound)
{
    EXPECT_TRUE(zolk::testing::is_error(reconcile_chat_actions(*store, *harness, "nope", SettleMissing::No),
                                        "not_found", 404, "Este chat no existe."));
}

}  // namespace
}  // namespace zolk::service

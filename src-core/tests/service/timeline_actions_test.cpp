#include "service/views/timeline_actions.hpp"

#include <gtest/gtest.h>

#include "engine_state/operation.hpp"
#include "harness/harness_fixture.hpp"

namespace zolk::service {
namespace {

using engine_state::TurnState;

struct TimelineActions : harness::testing::HarnessFixture {
    void SetUp() override { create(); }

    void add_operation(std::string key, std::string thread, TurnState state, std::optional<std::string> turn,
                       bool stop_requested = false)
    {
        engine_state::Operation operation{.key = key, .thread_id = std::move(thread), .fingerprint = "f",
                                          .turn_id = std::move(turn), .stop_requested = stop_requested,
                                          .state = state};
        harness->operations().lock()->operations.insert_or_assign(std::move(key), std::move(operation));
    }
};

Json action(std::string const& id, std::string const& status, Json turn_id = nullptr, Json outcome = nullptr)
{
    return Json{{"id", id}, {"status", status}, {"turn_id", std::move(turn_id)}, {"outcome", std::move(outcome)}};
}

TEST_F(TimelineActions, MarksOperationsThatNeverReachedTheEngineOrWhoseStopWasAsked)
{
    add_operation("harness-failed", "t1", TurnState::failed, std::nullopt);
    add_operation("harness-bound", "t1", TurnState::failed, "turn-9");
    add_operation("harness-other-thread", "t2", TurnState::failed, std::nullopt);
    add_operation("harness-completed", "t1", TurnState::completed, std::nullopt);
    add_operation("stopped", "t1", TurnState::completed, "turn-3", true);
    add_operation("harness-failed-but-running", "t1", TurnState::failed, std::nullopt);

    struct Case {
        Json action;
        bool not_dispatched;
        bool stop_requested;
    };
    std::vector<Case> const cases{
        // The stored outcome decides by itself, whatever the harness records.
        {action("outcome", "failed", nullptr, R"({"local_not_dispatched":true})"), true, false},
        {Json{{"id", "no-turn-key"}, {"status", "failed"}, {"outcome", R"({"local_not_dispatched":true})"}}, true,
         false},
        {action("outcome-bound", "failed", "turn-1", R"({"local_not_dispatched":true})"), false, false},
        {action("outcome-false", "failed", nullptr, R"({"local_not_dispatched":false})"), false, false},
        {action("outcome-bad", "failed", nullptr, "{local_not_dispatched"), false, false},
        {action("outcome-array", "failed", nullptr, R"([{"local_not_dispatched":true}])"), false, false},
        {action("outcome-object", "failed", nullptr, Json{{"local_not_dispatched", true}}), false, false},
        // The harness's record of the client operation.
        {action("harness-failed", "failed"), true, false},
        {action("harness-bound", "failed"), false, false},
        {action("harness-other-thread", "failed"), false, false},
        {action("harness-completed", "failed"), false, false},
        {action("harness-failed-but-running", "running"), false, false},
        {action("stopped", "completed", "turn-3"), false, true},
        {action("unknown", "failed"), false, false},
    };
    Json actions = Json::array();
    for (auto const& c : cases)
        actions.push_back(c.action);
    actions.push_back(42);
    Json view{{"thread_id", "t1"}, {"actions", actions}};

    mark_dispatch_state(*harness, view);

    ASSERT_EQ(view["actions"].size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Json expected = cases[i].action;
        if (cases[i].not_dispatched)
            expected["not_dispatched"] = true;
        if (cases[i].stop_requested)
            expected["stop_requested"] = true;
        EXPECT_EQ(compact_json(view["actions"][i]), compact_json(expected)) << i;
    }
    EXPECT_EQ(view["actions"].back(), 42);
}

TEST_F(TimelineActions, AViewWithoutOperationsGetsThemAsNull)
{
    Json view{{"thread_id", "t1"}};
    mark_dispatch_state(*harness, view);
    EXPECT_EQ(compact_json(view), R"({"actions":null,"thread_id":"t1"})");

    Json bare = Json::object();
    merge_actions_into_timeline(bare);
    EXPECT_EQ(compact_json(bare), R"({"messages":null,"native_timeline":null})");
}

TEST(MergeActionsIntoTimeline, LinksThePersonsEntriesToTheOneOperationOfTheirTurn)
{
    Json view{
        {"actions", Json::array({Json{{"id", "op1"}, {"turn_id", "T1"}}, Json{{"id", "op2"}, {"turn_id", "T2"}},
                                 Json{{"id", "op3"}, {"turn_id", "T2"}}, Json{{"id", "op4"}, {"turn_id", "T3"}},
                                 Json{{"id", "op5"}, {"turn_id", "T4"}}, Json{{"id", "op6"}, {"turn_id", "T5"}},
                                 Json{{"id", ""}, {"turn_id", "T6"}}})},
        {"messages",
         Json::array({
             // The store's own copy of the sent message.
             Json{{"role", "user"}, {"origin", "user"}, {"id", "op1"}, {"turn_id", "T1"}, {"body", "<b>hola</b>"}},
             // A turn with two operations links nothing.
             Json{{"role", "user"}, {"origin", "user"}, {"id", "op2"}, {"turn_id", "T2"}},
             Json{{"role", "assistant"}, {"turn_id", "T1"}, {"item_id", "r1"}},
         })},
        {"native_timeline",
         Json::array({
             // The only user item the engine reported for its turn.
             Json{{"type", "userMessage"}, {"turn_id", "T1"}, {"item_id", "i1"}},
             // Two user items: only the one already marked as the operation's local copy is linked.
             Json{{"type", "userMessage"}, {"turn_id", "T3"}, {"item_id", "a"}},
             Json{{"role", "user"}, {"turn_id", "T3"}, {"item_id", "b"}, {"source", "pending_local"},
                  {"operation_id", "op4"}},
             // A link to another operation stays.
             Json{{"type", "userMessage"}, {"turn_id", "T4"}, {"item_id", "x"}, {"client_id", "other"}},
             // No item id and no local mark: nothing to go by.
             Json{{"type", "userMessage"}, {"turn_id", "T5"}},
             // A turn whose only operation has an empty id has none.
             Json{{"type", "userMessage"}, {"turn_id", "T6"}, {"item_id", "y"}},
         })},
    };

    merge_actions_into_timeline(view);

    EXPECT_EQ(compact_json(view["messages"]),
              compact_json(Json::array({
                  Json{{"role", "user"}, {"origin", "user"}, {"id", "op1"}, {"turn_id", "T1"}, {"body", "<b>hola</b>"},
                       {"client_id", "op1"}, {"source", "pending_local"}, {"operation_id", "op1"}},
                  Json{{"role", "user"}, {"origin", "user"}, {"id", "op2"}, {"turn_id", "T2"}},
                  Json{{"role", "assistant"}, {"turn_id", "T1"}, {"item_id", "r1"}},
              })));
    EXPECT_EQ(compact_json(view["native_timeline"]),
              compact_json(Json::array({
                  Json{{"type", "userMessage"}, {"turn_id", "T1"}, {"item_id", "i1"}, {"client_id", "op1"}},
                  Json{{"type", "userMessage"}, {"turn_id", "T3"}, {"item_id", "a"}},
                  Json{{"role", "user"}, {"turn_id", "T3"}, {"item_id", "b"}, {"source", "pending_local"},
                       {"operation_id", "op4"}, {"client_id", "op4"}},
                  Json{{"type", "userMessage"}, {"turn_id", "T4"}, {"item_id", "x"}, {"client_id", "other"}},
                  Json{{"type", "userMessage"}, {"turn_id", "T5"}},
                  Json{{"type", "userMessage"}, {"turn_id", "T6"}, {"item_id", "y"}},
              })));
}

}  // namespace
}  // namespace zolk::service

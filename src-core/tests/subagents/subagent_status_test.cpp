#include <gtest/gtest.h>

#include "subagents/native_subagent_event.hpp"
#include "subagents/subagent_record.hpp"
#include "subagents/subagent_status.hpp"

namespace zolk::subagents {
namespace {

Subagent record(std::string status, std::optional<std::string> turn_id = {}, bool stop_requested = false)
{
    return Subagent{.id = "A",
                    .parent = "R",
                    .root = "R",
                    .name = "Ana",
                    .status = std::move(status),
                    .turn_id = std::move(turn_id),
                    .stop_requested = stop_requested};
}

Json turn(Json id, Json status) { return Json{{"turn", {{"id", std::move(id)}, {"status", std::move(status)}}}}; }

// status, turn_id, turn_status and stop_requested of a record, compactly.
std::string summary(Subagent const& record)
{
    Json const value = subagent_to_json(record);
    return compact_json(Json{{"s", value["status"]},
                             {"t", value["turn_id"]},
                             {"ts", value["turn_status"]},
                             {"stop", value["stop_requested"]}});
}

TEST(SubagentStatusFromEvent, ThreadAndTurnNotificationsMoveTheStatus)
{
    struct Case {
        char const* name;
        Subagent before;
        std::string method;
        Json params;
        std::string expected;
    };
    auto const status = [](Json type) { return Json{{"status", {{"type", std::move(type)}}}}; };
    std::vector<Case> const cases{
        {"thread active", record("idle"), "thread/status/changed", status("active"),
         R"({"s":"working","stop":false,"t":null,"ts":null})"},
        {"thread active while stopping", record("working", "t1", true), "thread/status/changed", status("active"),
         R"({"s":"stopping","stop":true,"t":"t1","ts":null})"},
        {"thread not loaded", record("working"), "thread/status/changed", status("notLoaded"),
         R"({"s":"not_loaded","stop":false,"t":null,"ts":null})"},
        {"thread status missing", record("idle"), "thread/status/changed", Json::object(),
         R"({"s":"unknown","stop":false,"t":null,"ts":null})"},
        {"new turn clears the stop request", record("stopping", "t1", true), "turn/started", turn("t2", "inProgress"),
         R"({"s":"working","stop":false,"t":"t2","ts":"inProgress"})"},
        {"same turn keeps it", record("stopping", "t1", true), "turn/started", turn("t1", "interrupting"),
         R"({"s":"stopping","stop":true,"t":"t1","ts":"interrupting"})"},
        {"older turn's completion is ignored", record("working", "t2"), "turn/completed", turn("t1", "completed"),
         R"({"s":"working","stop":false,"t":"t2","ts":null})"},
        {"interrupted turn ends idle", record("stopping", "t1", true), "turn/completed", turn("t1", "interrupted"),
         R"({"s":"idle","stop":true,"t":"t1","ts":"interrupted"})"},
        {"completion without a recorded turn", record("unknown", {}, true), "turn/completed", turn("t1", "failed"),
         R"({"s":"error","stop":false,"t":"t1","ts":"failed"})"},
        {"turn status of 33 characters", record("working", "t1"), "turn/completed",
         turn("t1", std::string(33, 'x')), R"({"s":"unknown","stop":false,"t":"t1","ts":null})"},
        {"malformed turn id", record("idle"), "turn/started", turn("t.1", "inProgress"),
         R"({"s":"idle","stop":false,"t":null,"ts":null})"},
        {"other method", record("idle"), "item/completed", turn("t1", "inProgress"),
         R"({"s":"idle","stop":false,"t":null,"ts":null})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Subagent value = c.before;
        subagent_status_from_event(value, c.method, c.params);
        EXPECT_EQ(summary(value), c.expected);
    }
}

TEST(SubagentStatusIsLive, WorkingStoppingAndUnknownAreLive)
{
    for (auto const* live : {"working", "stopping", "unknown"})
        EXPECT_TRUE(subagent_status_is_live(record(live))) << live;
    for (auto const* settled : {"idle", "not_loaded", "error", "interrupted", "Working"})
        EXPECT_FALSE(subagent_status_is_live(record(settled))) << settled;
}

TEST(NativeSubagentEvent, NormalisesBothSubagentItemKinds)
{
    struct Case {
        char const* name;
        Json item;
        std::optional<std::string> expected;
    };
    std::vector<Case> const cases{
        {"activity", {{"type", "subAgentActivity"}, {"agentThreadId", "A"}, {"kind", "interacted"}},
         R"({"receiver_thread_ids":["A"],"result":{"native_kind":"interacted","source":"codex_native_subagents",)"
         R"("status":"completed"},"tool":"interacted","type":"collabToolCall"})"},
        {"activity of an unknown kind", {{"type", "subAgentActivity"}, {"agentThreadId", "A"}, {"kind", "paused"}}, {}},
        {"activity with a 151-byte thread",
         {{"type", "subAgentActivity"}, {"agentThreadId", std::string(151, 'a')}, {"kind", "started"}}, {}},
        {"tool call",
         {{"type", "collabAgentToolCall"},
          {"tool", "spawn"},
          {"senderThreadId", "a.b"},
          {"receiverThreadIds", Json::array({1, "B", "c.d"})},
          {"status", "ok"}},
         R"({"receiver_thread_ids":["B","c.d"],"result":{"source":"codex_native_subagents","status":"ok"},)"
         R"("sender_thread_id":null,"tool":"spawn","type":"collabToolCall"})"},
        {"tool call with receivers alone",
         {{"type", "collabAgentToolCall"}, {"senderThreadId", "S_1"}, {"receiverThreadIds", Json::array()}},
         R"({"receiver_thread_ids":[],"result":{"source":"codex_native_subagents","status":null},)"
         R"("sender_thread_id":"S_1","tool":null,"type":"collabToolCall"})"},
        {"tool call without receivers", {{"type", "collabAgentToolCall"}, {"tool", "spawn"}}, {}},
        {"other item", {{"type", "agentMessage"}}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const event = native_subagent_event(c.item);
        EXPECT_EQ(event ? std::optional(compact_json(*event)) : std::nullopt, c.expected);
    }
}

}  // namespace
}  // namespace zolk::subagents

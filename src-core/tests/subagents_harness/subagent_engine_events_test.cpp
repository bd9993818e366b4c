// The engine connection's dispatcher and the native subagents, through the fake engine: "thread/started" adopts a
// spawned thread, the subagent's notifications move its record, and its outcomes leave callback signals.
#include <limits>

#include <gtest/gtest.h>

#include "harness/connection/engine_request.hpp"
#include "harness/journal/event_log.hpp"
#include "subagent_fixture.hpp"

namespace zolk::subagents_harness {
namespace {

namespace step = zolk::testing::fake_step;

using testing::kRoot;
using testing::spawned_thread;

struct SubagentEngineEvents : testing::SubagentFixture {
    // The engine sends `notices` when it is asked to read the thread `trigger`, then answers.
    void emit_on(std::string const& trigger, std::vector<Json> notices)
    {
        notices.push_back(step::reply(Json::object()));
        scenario.rule({.method = "thread/read", .params = Json{{"threadId", trigger}}, .then = std::move(notices)});
    }

    // Asks for the trigger; the notifications before the answer have been handled once it returns.
    void trigger(std::string const& name)
    {
        Json params = {{"threadId", name}};
        ZOLK_ASSERT_OK(run(harness::engine_request(*harness, "thread/read", std::move(params))));
    }

    // The recorded event of the log with this method and thread.
    Json logged(std::string_view method, std::string_view thread_id)
    {
        for (auto const& event : harness::harness_events_snapshot(*harness))
            if (event["method"] == method && event["thread_id"] == thread_id)
                return event;
        ADD_FAILURE() << "no " << method << " event of " << thread_id;
        return nullptr;
    }
};

Json turn(std::string const& id, std::string const& status) { return Json{{"id", id}, {"status", status}}; }

TEST_F(SubagentEngineEvents, ThreadStartedAdoptsOnlyThreadsSpawnedUnderAKnownRoot)
{
    auto const folder = create_with_root();
    // The root's own start, a stranger's subagent, and a subagent of the root.
    Json const child = spawned_thread("sub-1", std::string(kRoot), folder);
    emit_on("start", {step::notify("thread/started", {{"thread", {{"id", kRoot}, {"cwd", folder}}}}),
                      step::notify("thread/started", {{"thread", spawned_thread("sub-x", "stranger", folder)}}),
                      step::notify("thread/started", {{"thread", child}})});
    connect();
    trigger("start");

    EXPECT_EQ(subagent_count(), 1u);
    EXPECT_EQ(record("sub-1")["root"], kRoot);
    EXPECT_TRUE(harness->threads().contains("sub-1"));
    EXPECT_FALSE(harness->threads().contains("sub-x"));
    // The dispatcher wrote the journal after the adoption.
    auto const row = journal_row("subagents", "sub-1");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*row, record("sub-1"));
    EXPECT_EQ(journal_row("threads", "sub-1"), Json(folder));
}

TEST_F(SubagentEngineEvents, ASubagentsNotificationsMoveItsRecordAndLeaveCallbackSignals)
{
    auto const folder = create_with_root();
    Json const child = spawned_thread("sub-1", std::string(kRoot), folder);
    emit_on("start", {step::notify("thread/started", {{"thread", child}}),
                      step::notify("turn/started", {{"threadId", "sub-1"}, {"turn", turn("u1", "inProgress")}}),
                      // The policy declines every approval the subagent asks for while its turn runs.
                      step::request("srv-1", "item/commandExecution/requestApproval",
                                    {{"threadId", "sub-1"}, {"turnId", "u1"}})});
    Json const to_parent = {
        {"type", "subAgentActivity"}, {"id", "i1"}, {"agentThreadId", kRoot}, {"kind", "interacted"}};
    emit_on("finish",
            {step::notify("item/started", {{"threadId", "sub-1"}, {"turnId", "u1"}, {"item", to_parent}}),
             step::notify("item/completed", {{"threadId", "sub-1"}, {"turnId", "u1"}, {"item", to_parent}}),
             step::notify("turn/completed", {{"threadId", "sub-1"}, {"turn", turn("u1", "failed")}}),
             step::notify("turn/completed", {{"threadId", kRoot}, {"turn", turn("r1", "interrupted")}})});
    emit_on("status",
            {step::notify("thread/status/changed", {{"threadId", "sub-1"}, {"status", {{"type", "active"}}}})});
    connect();

    trigger("start");
    EXPECT_EQ(record("sub-1")["status"], "working");
    EXPECT_EQ(record("sub-1")["turn_id"], "u1");
    EXPECT_EQ(compact_json(signals()["sub-1:u1:approval"]["data"]), R"({"status":"declined","type":"policyBoundary"})");
    harness->threads().clear_callback_signals(std::numeric_limits<std::int64_t>::max());

    trigger("finish");
    EXPECT_EQ(record("sub-1")["status"], "error");
    EXPECT_EQ(record("sub-1")["turn_status"], "failed");
    // The item reached the log in the common subagent shape, and each signal is the logged event itself.
    Json const item = logged("item/completed", "sub-1");
    EXPECT_EQ(item["data"]["type"], "collabToolCall");
    EXPECT_EQ(item["data"]["receiver_thread_ids"], Json::array({kRoot}));
    {
        auto const signals = this->signals();
        std::vector<std::string> keys;
        for (auto const& [key, value] : signals.items())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"root-1:r1:cancel", "sub-1:u1:message", "sub-1:u1:terminal"}));
        EXPECT_EQ(signals.at("sub-1:u1:message"), item);
        EXPECT_EQ(signals.at("sub-1:u1:terminal"), logged("turn/completed", "sub-1"));
        EXPECT_EQ(signals.at("root-1:r1:cancel"), logged("turn/completed", kRoot));
    }

    // A status change moves the record and is written to the journal at once.
    edit("sub-1", [](subagents::Subagent& record) { record.stop_requested = true; });
    trigger("status");
    EXPECT_EQ(record("sub-1")["status"], "stopping");
    EXPECT_EQ(journal_row("subagents", "sub-1"), record("sub-1"));
}

}  // namespace
}  // namespace zolk::subagents_harness

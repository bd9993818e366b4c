#include "subagents_harness/subagent_interrupt.hpp"

#include <gtest/gtest.h>

#include "subagent_fixture.hpp"

namespace zolk::subagents_harness {
namespace {

namespace step = zolk::testing::fake_step;

using subagents::Subagent;
using testing::eventually;
using testing::kRoot;
using zolk::testing::is_error;

constexpr std::string_view kTurnEnded = "El turno de este chat ya terminó.";

struct SubagentInterrupt : testing::SubagentFixture {
    void SetUp() override { create_with_root(); }

    Result<Json> interrupt(std::string const& thread, std::string const& turn, std::string root = std::string(kRoot))
    {
        return run(interrupt_subagent_turn(harness, std::move(root), thread, turn));
    }

    // status and stop request of a record, compactly.
    std::string marks(std::string const& id)
    {
        auto const value = record(id);
        return compact_json(Json{{"status", value["status"]}, {"stop", value["stop_requested"]}});
    }
};

TEST_F(SubagentInterrupt, OneSubagentIsMarkedStoppingAndWrittenBeforeTheEngineIsAsked)
{
    scenario.on("turn/interrupt", {step::reply(Json::object())});
    seed_working("sub-1", "u1");
    connect();

    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(interrupt("sub-1", "u1"))),
              R"({"resend":false,"stop_confirmed":false,"stop_requested":true})");
    EXPECT_EQ(marks("sub-1"), R"({"status":"stopping","stop":true})");
    EXPECT_EQ(journal_row("subagents", "sub-1"), record("sub-1"));
    auto const requests = sent("turn/interrupt");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(compact_json(requests[0]), R"({"threadId":"sub-1","turnId":"u1"})");
}

TEST_F(SubagentInterrupt, OnlyALiveRecordedTurnOfTheRootsSubagentCanBeStopped)
{
    add_thread("root-2");
    seed_working("sub-1", "u1");
    seed_working("sub-other", "u2", "root-2");
    seed(Subagent{.id = "sub-idle", .parent = std::string(kRoot), .root = std::string(kRoot), .name = "i",
                  .status = "idle", .turn_id = "u3"});
    seed(Subagent{.id = "sub-noturn", .parent = std::string(kRoot), .root = std::string(kRoot), .name = "n",
                  .status = "working"});
    connect();
    struct Case {
        char const* name;
        std::string thread;
        std::string turn;
    };
    std::vector<Case> const cases{
        {"another turn", "sub-1", "u9"},
        {"a subagent of another root", "sub-other", "u2"},
        {"an idle subagent", "sub-idle", "u3"},
        {"a subagent without a turn", "sub-noturn", "u1"},
        {"the root itself", std::string(kRoot), "u1"},
        {"an unknown thread", "nobody", "u1"},
    };
    auto const before = harness->threads().subagents();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(is_error(interrupt(c.thread, c.turn), "stale_turn", 409, kGenericErrorMessage));
    }
    EXPECT_TRUE(is_error(interrupt("sub-1", "u1", "someone-else"), "thread_denied", 409,
                         "Esta conversación no pertenece al perfil de Zolk."));
    EXPECT_EQ(harness->threads().subagents(), before);
    EXPECT_TRUE(sent("turn/interrupt").empty());
}

TEST_F(SubagentInterrupt, AnEngineRefusalLeavesTheSubagentUnknownWithItsStopRequest)
{
    scenario.on("turn/interrupt", {step::error(-32000, "no_active_turn")});
    seed_working("sub-1", "u1");
    connect();

    EXPECT_TRUE(is_error(interrupt("sub-1", "u1"), "no_active_turn", 409, kTurnEnded));
    EXPECT_EQ(marks("sub-1"), R"({"status":"unknown","stop":true})");
    EXPECT_EQ(journal_row("subagents", "sub-1"), record("sub-1"));
}

TEST_F(SubagentInterrupt, AJournalThatCannotBeWrittenStopsTheInterruptBeforeTheEngineIsAsked)
{
    scenario.on("turn/interrupt", {step::reply(Json::object())});
    seed_working("sub-1", "u1");
    connect();
    break_journal(true);

    EXPECT_TRUE(is_error(interrupt("sub-1", "u1"), "storage_error", 409, kGenericErrorMessage));
    EXPECT_TRUE(sent("turn/interrupt").empty());
    // The marks stay in memory and reach the journal with a later write.
    EXPECT_EQ(marks("sub-1"), R"({"status":"stopping","stop":true})");
    break_journal(false);
}

TEST_F(SubagentInterrupt, StoppingARootStopsItsLiveSubagentsOneAfterAnotherPastAnyRefusal)
{
    // The engine refuses the first one; the others still follow.
    scenario.rule({.method = "turn/interrupt",
                   .params = Json{{"threadId", "a"}},
                   .then = {step::error(-32000, "no_active_turn")}});
    scenario.on("turn/interrupt", {step::reply(Json::object())});
    add_thread("root-2");
    seed_working("a", "u1");
    seed(Subagent{.id = "b", .parent = "a", .root = std::string(kRoot), .name = "b", .status = "unknown",
                  .turn_id = "u2"});
    seed(Subagent{.id = "c", .parent = std::string(kRoot), .root = std::string(kRoot), .name = "c",
                  .status = "stopping", .turn_id = "u3", .stop_requested = true});
    seed(Subagent{.id = "d", .parent = std::string(kRoot), .root = std::string(kRoot), .name = "d",
                  .status = "idle", .turn_id = "u4"});
    seed(Subagent{.id = "e", .parent = std::string(kRoot), .root = std::string(kRoot), .name = "e",
                  .status = "working"});
    seed(Subagent{.id = "f", .parent = "root-2", .root = "root-2", .name = "f", .status = "idle", .turn_id = "u6"});
    connect();

    // A root without live subagents: its task has nothing to do.
    interrupt_subagents(harness, "root-2");
    interrupt_subagents(harness, std::string(kRoot));
    ASSERT_TRUE(eventually([&] { return marks("c") == R"({"status":"stopping","stop":true})" &&
                                        sent("turn/interrupt").size() == 3 && marks("a").contains("unknown"); }));
    std::vector<std::string> order;
    for (auto const& params : sent("turn/interrupt"))
        order.push_back(compact_json(params));
    EXPECT_EQ(order, (std::vector<std::string>{R"({"threadId":"a","turnId":"u1"})", R"({"threadId":"b","turnId":"u2"})",
                                               R"({"threadId":"c","turnId":"u3"})"}));
    EXPECT_EQ(marks("a"), R"({"status":"unknown","stop":true})");
    EXPECT_EQ(marks("b"), R"({"status":"stopping","stop":true})");
    EXPECT_EQ(marks("d"), R"({"status":"idle","stop":false})");
    EXPECT_EQ(marks("e"), R"({"status":"working","stop":false})");
    EXPECT_EQ(marks("f"), R"({"status":"idle","stop":false})");
}

}  // namespace
}  // namespace zolk::subagents_harness

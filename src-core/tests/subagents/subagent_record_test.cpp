#include <gtest/gtest.h>

#include "subagents/subagent_from_thread.hpp"
#include "subagents/subagent_record.hpp"
#include "support/result_assertions.hpp"

namespace zolk::subagents {
namespace {

using zolk::testing::is_error;

constexpr std::string_view kGeneric = "No se pudo aplicar esta acción. El trabajo guardado se conserva.";

Json spawned(std::string const& id, Json parent)
{
    return Json{{"id", id},
                {"status", {{"type", "active"}}},
                {"source", {{"subAgent", {{"thread_spawn", {{"parent_thread_id", std::move(parent)}}}}}}}};
}

Subagent stored(std::string const& id, std::string const& parent, std::string const& root)
{
    return Subagent{.id = id, .parent = parent, .root = root, .name = "n-" + id, .status = "idle"};
}

// Known root R; recorded subagents A (spawned by R) and B (spawned by A); a root R2 with no subagent.
struct Ancestry {
    ThreadIdSet roots{"R", "R2"};
    SubagentTable table{{"A", stored("A", "R", "R")}, {"B", stored("B", "A", "R")}};
};

TEST(SubagentFromThread, RefusesThreadsOutsideAKnownRootsAncestry)
{
    struct Case {
        char const* name;
        Json thread;
        SubagentTable table;
    };
    Ancestry const base;
    auto with_declared_parent = spawned("C", "A");
    with_declared_parent["parentThreadId"] = "B";
    SubagentTable looping = base.table;
    looping["A"] = stored("A", "B", "R");
    SubagentTable parent_is_new = base.table;
    parent_is_new["A"] = stored("A", "C", "R");
    SubagentTable lost_root = base.table;
    lost_root["Z"] = stored("Z", "Q", "Q");

    std::vector<Case> const cases{
        {"id of 151 bytes", spawned(std::string(151, 'x'), "R"), base.table},
        {"empty id", spawned("", "R"), base.table},
        {"id with a dot", spawned("c.1", "R"), base.table},
        {"id with a non-ASCII letter", spawned("cé", "R"), base.table},
        {"no spawn parent (a root's own object)", Json{{"id", "C"}, {"status", {{"type", "idle"}}}}, base.table},
        {"malformed spawn parent", spawned("C", "A.1"), base.table},
        {"top-level parent names another thread", with_declared_parent, base.table},
        {"spawned by itself", spawned("C", "C"), base.table},
        {"a known root", spawned("R2", "R"), base.table},
        {"parent unknown", spawned("C", "X"), base.table},
        {"parent's root no longer known", spawned("C", "Z"), lost_root},
        {"stored ancestry loops", spawned("C", "A"), looping},
        {"its own ancestor", spawned("C", "A"), parent_is_new},
        {"recorded with another parent", spawned("B", "R"), base.table},
        {"recorded under another root", spawned("A", "R2"), base.table},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(is_error(subagent_from_thread(c.thread, base.roots, c.table), "subagent_scope_denied", 409,
                             kGeneric));
    }
}

TEST(SubagentFromThread, FindsTheRootThroughRecordedSubagents)
{
    Ancestry const a;
    auto thread = spawned(std::string(150, 'c'), "B");
    thread["parentThreadId"] = nullptr;  // a null top-level parent is ignored
    thread["updatedAt"] = -12;
    thread["agentRole"] = "explorer";
    auto const record = ZOLK_ASSERT_OK(subagent_from_thread(thread, a.roots, a.table));
    EXPECT_EQ(record, (Subagent{.id = std::string(150, 'c'),
                                .parent = "B",
                                .root = "R",
                                .name = "Subagente",
                                .role = "explorer",
                                .status = "working",
                                .updated_at = -12}));

    auto const direct = ZOLK_ASSERT_OK(subagent_from_thread(spawned("D", "R2"), a.roots, a.table));
    EXPECT_EQ(direct.root, "R2");
}

TEST(SubagentFromThread, ReadoptionKeepsTurnFieldsAndTakesTheRestAfresh)
{
    Ancestry a;
    a.table["A"] = Subagent{.id = "A",
                            .parent = "R",
                            .root = "R",
                            .name = "Old name",
                            .role = "old role",
                            .status = "stopping",
                            .turn_id = "turn-1",
                            .turn_status = "inProgress",
                            .updated_at = 5,
                            .stop_requested = true};
    auto thread = spawned("A", "R");
    thread["name"] = "   ";
    thread["updatedAt"] = 1.5;
    auto const record = ZOLK_ASSERT_OK(subagent_from_thread(thread, a.roots, a.table));
    // "active" builds "working" even while a stop is requested.
    EXPECT_EQ(record, (Subagent{.id = "A",
                                .parent = "R",
                                .root = "R",
                                .name = "Old name",
                                .status = "working",
                                .turn_id = "turn-1",
                                .turn_status = "inProgress",
                                .stop_requested = true}));
}

TEST(SubagentFromThread, NameFallsBackThroughTheNicknamesAndStatusFollowsTheThread)
{
    Ancestry const a;
    struct Case {
        char const* name;
        Json members;
        std::string expected;
    };
    std::vector<Case> const cases{
        {"own name", {{"name", " Ana "}, {"agentNickname", "nick"}}, " Ana "},
        {"blank name", {{"name", "  "}, {"agentNickname", "nick"}}, "nick"},
        {"name of 201 characters", {{"name", std::string(201, 'a')}, {"agentNickname", "nick"}}, "nick"},
        {"name of 200 characters", {{"name", std::string(200, 'a')}}, std::string(200, 'a')},
        {"name with a tab", {{"name", "a\tb"}, {"agentNickname", "nick"}}, "nick"},
        {"nickname of 101 characters", {{"agentNickname", std::string(101, 'n')}}, "spawn-nick"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto thread = spawned("C", "R");
        thread["source"]["subAgent"]["thread_spawn"]["agent_nickname"] = "spawn-nick";
        thread.update(c.members);
        EXPECT_EQ(ZOLK_ASSERT_OK(subagent_from_thread(thread, a.roots, a.table)).name, c.expected);
    }

    std::vector<std::pair<Json, std::string>> const statuses{
        {Json{{"type", "idle"}}, "idle"},          {Json{{"type", "notLoaded"}}, "not_loaded"},
        {Json{{"type", "systemError"}}, "error"}, {Json{{"type", "paused"}}, "unknown"},
        {Json(nullptr), "unknown"},
    };
    for (auto const& [status, expected] : statuses) {
        auto thread = spawned("C", "R");
        thread["status"] = status;
        EXPECT_EQ(ZOLK_ASSERT_OK(subagent_from_thread(thread, a.roots, a.table)).status, expected) << status;
    }
}

TEST(SubagentRecord, JsonFormRoundTripsAndRefusesMissingOrMistypedMembers)
{
    Subagent const full{.id = "A",
                        .parent = "R",
                        .root = "R",
                        .name = "Ana",
                        .role = "explorer",
                        .status = "working",
                        .turn_id = "t1",
                        .turn_status = "inProgress",
                        .updated_at = -3,
                        .stop_requested = true};
    EXPECT_EQ(ZOLK_ASSERT_OK(subagent_from_json(subagent_to_json(full))), full);

    Json const minimal = {{"id", "A"}, {"parent", "R"}, {"root", "R"}, {"name", "Ana"}, {"status", "idle"}};
    EXPECT_EQ(compact_json(subagent_to_json(ZOLK_ASSERT_OK(subagent_from_json(minimal)))),
              R"({"id":"A","name":"Ana","parent":"R","role":null,"root":"R","status":"idle",)"
              R"("stop_requested":false,"turn_id":null,"turn_status":null,"updated_at":0})");

    for (auto const& [member, value] : std::vector<std::pair<std::string, Json>>{
             {"name", nullptr}, {"role", 3}, {"updated_at", 1.5}, {"stop_requested", "yes"}}) {
        Json broken = minimal;
        broken[member] = value;
        EXPECT_TRUE(zolk::testing::is_error_code(subagent_from_json(broken), "stored_data_invalid")) << member;
    }
    Json missing = minimal;
    missing.erase("root");
    EXPECT_TRUE(zolk::testing::is_error_code(subagent_from_json(missing), "stored_data_invalid"));

    EXPECT_EQ(compact_json(subagent_view(full)),
              R"({"id":"A","name":"Ana","objective_completed":false,"parent_thread_id":"R","role":"explorer",)"
              R"("root_thread_id":"R","source":"codex_native_subagent","status":"working","stop_requested":true,)"
              R"("turn_id":"t1","turn_status":"inProgress","updated_at":-3})");
}

}  // namespace
}  // namespace zolk::subagents

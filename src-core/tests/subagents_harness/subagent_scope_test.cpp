#include "subagents_harness/subagent_views.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "harness/turns/turn_state.hpp"
#include "subagent_fixture.hpp"

namespace zolk::subagents_harness {
namespace {

using subagents::Subagent;
using testing::kRoot;
using testing::spawned_thread;
using zolk::testing::is_error;

struct SubagentScope : testing::SubagentFixture {
    // The profile's threads as the three tables hold them: the thread set, `threads` and `subagents`.
    std::string tables()
    {
        auto const tables = harness->threads().journal_tables();
        return compact_json(Json{{"threads", tables.threads}, {"subagents", tables.subagents}});
    }
};

TEST_F(SubagentScope, AdoptsASubagentUnderItsRootAndPinsItToItsResolvedFolder)
{
    auto const root_folder = create_with_root();
    // The engine names the folder through a link; the harness keeps the folder it resolves to.
    auto const own_folder = dir.path() / "workspaces" / "sub";
    std::filesystem::create_directories(own_folder);
    std::filesystem::create_directory_symlink(own_folder, dir.path() / "alias");
    auto thread = spawned_thread("sub-1", std::string(kRoot), (dir.path() / "alias").string());
    thread["agentRole"] = "explorer";
    thread["source"]["subAgent"]["thread_spawn"]["agent_nickname"] = "Explorador";
    ZOLK_ASSERT_OK(harness->threads().adopt_subagent(thread));

    auto const canonical = std::filesystem::canonical(own_folder).string();
    EXPECT_EQ(harness->threads().folder_of("sub-1"), canonical);
    EXPECT_EQ(record("sub-1"), subagents::subagent_to_json(Subagent{.id = "sub-1",
                                                                    .parent = std::string(kRoot),
                                                                    .root = std::string(kRoot),
                                                                    .name = "Explorador",
                                                                    .role = "explorer",
                                                                    .status = "working",
                                                                    .updated_at = 1700}));

    // A subagent of the subagent belongs to the same root, whatever folder it works in: there is no comparison
    // with the root's own folder.
    ZOLK_ASSERT_OK(harness->threads().adopt_subagent(spawned_thread("sub-2", "sub-1", root_folder)));
    EXPECT_EQ(record("sub-2")["root"], kRoot);
    EXPECT_EQ(harness->threads().folder_of("sub-2"), root_folder);
    // The thread now belongs to the profile like the root.
    EXPECT_EQ(ZOLK_ASSERT_OK(harness::check_thread_owner(*harness, "sub-2")), root_folder);
}

TEST_F(SubagentScope, ReadoptionKeepsTheFirstFolder)
{
    auto const root_folder = create_with_root();
    ZOLK_ASSERT_OK(harness->threads().adopt_subagent(spawned_thread("sub-1", std::string(kRoot), root_folder)));
    edit("sub-1", [](Subagent& record) { record.turn_id = "u1"; });

    // The same folder again: the record is rebuilt from the new object and keeps its turn.
    auto again = spawned_thread("sub-1", std::string(kRoot), root_folder + "/.");
    again["name"] = "Nuevo nombre";
    again["status"] = {{"type", "idle"}};
    ZOLK_ASSERT_OK(harness->threads().adopt_subagent(again));
    EXPECT_EQ(record("sub-1")["name"], "Nuevo nombre");
    EXPECT_EQ(record("sub-1")["status"], "idle");
    EXPECT_EQ(record("sub-1")["turn_id"], "u1");

    // Another existing folder: refused, and the record and folder stay as they were.
    auto const before = tables();
    auto const elsewhere = dir.path() / "workspaces" / "other";
    std::filesystem::create_directories(elsewhere);
    auto moved = spawned_thread("sub-1", std::string(kRoot), elsewhere.string());
    moved["name"] = "Otro";
    EXPECT_TRUE(is_error(harness->threads().adopt_subagent(moved), "subagent_scope_denied", 409, kGenericErrorMessage));
    EXPECT_EQ(tables(), before);
}

TEST_F(SubagentScope, AThreadWithoutAUsableFolderIsRefusedAndNothingIsRecorded)
{
    auto const root_folder = create_with_root();
    auto const file = dir.path() / "workspaces" / "notes.txt";
    std::ofstream(file) << "x";
    auto const before = tables();
    struct Case {
        char const* name;
        Json cwd;  // null: no `cwd` member at all
    };
    std::vector<Case> const cases{
        {"no cwd", nullptr},
        {"cwd not a string", 7},
        {"empty cwd", ""},
        {"relative cwd", "workspaces/ws"},
        {"missing folder", (dir.path() / "workspaces" / "gone").string()},
        {"a file", file.string()},
        {"a NUL inside", root_folder + std::string(1, '\0') + "x"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto thread = spawned_thread("sub-1", std::string(kRoot), root_folder);
        if (c.cwd.is_null())
            thread.erase("cwd");
        else
            thread["cwd"] = c.cwd;
        EXPECT_TRUE(is_error(harness->threads().adopt_subagent(thread), "subagent_workspace_unavailable", 409,
                             kGenericErrorMessage));
        EXPECT_EQ(tables(), before);
    }
}

TEST_F(SubagentScope, ThreadsOutsideARootsAncestryAreRefusedBeforeTheirFolderIsLookedAt)
{
    auto const root_folder = create_with_root();
    auto const before = tables();
    Json root_own = {{"id", kRoot}, {"cwd", root_folder}, {"status", {{"type", "active"}}}};
    Json without_folder = spawned_thread("sub-9", "stranger", root_folder);
    without_folder.erase("cwd");
    for (Json const& thread : {root_own, spawned_thread("sub-1", "stranger", root_folder), without_folder,
                               spawned_thread(std::string(kRoot), std::string(kRoot), root_folder)}) {
        EXPECT_TRUE(is_error(harness->threads().adopt_subagent(thread), "subagent_scope_denied", 409,
                             kGenericErrorMessage))
            << thread;
        EXPECT_EQ(tables(), before);
    }
}

TEST_F(SubagentScope, TheViewShowsOneRootsSubagentsInThreadIdOrder)
{
    create_with_root();
    add_thread("root-2");
    seed(Subagent{.id = "b", .parent = "a", .root = std::string(kRoot), .name = "B", .status = "unknown"});
    seed(Subagent{.id = "a",
                  .parent = std::string(kRoot),
                  .root = std::string(kRoot),
                  .name = "A",
                  .role = "worker",
                  .status = "stopping",
                  .turn_id = "u1",
                  .turn_status = "interrupting",
                  .updated_at = 9,
                  .stop_requested = true});
    seed(Subagent{.id = "c", .parent = "root-2", .root = "root-2", .name = "C", .status = "unknown"});
    seed(Subagent{.id = "d", .parent = "root-2", .root = "root-2", .name = "D", .status = "unknown"});

    EXPECT_EQ(compact_json(native_subagents_view(*harness, kRoot)),
              R"({"agents":[)"
              R"({"id":"a","name":"A","objective_completed":false,"parent_thread_id":"root-1","role":"worker",)"
              R"("root_thread_id":"root-1","source":"codex_native_subagent","status":"stopping",)"
              R"("stop_requested":true,"turn_id":"u1","turn_status":"interrupting","updated_at":9},)"
              R"({"id":"b","name":"B","objective_completed":false,"parent_thread_id":"a","role":null,)"
              R"("root_thread_id":"root-1","source":"codex_native_subagent","status":"unknown",)"
              R"("stop_requested":false,"turn_id":null,"turn_status":null,"updated_at":0}],)"
              R"("model_turn_sent":false,"root_thread_id":"root-1","source":"codex_native_subagents"})");
    EXPECT_EQ(compact_json(native_subagents_view(*harness, "root-3")),
              R"({"agents":[],"model_turn_sent":false,"root_thread_id":"root-3","source":"codex_native_subagents"})");
    EXPECT_EQ(harness->threads().unknown_subagent_roots(), (std::vector<std::string>{"root-1", "root-2"}));
}

}  // namespace
}  // namespace zolk::subagents_harness

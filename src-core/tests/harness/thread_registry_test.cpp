#include "harness/threads/thread_registry.hpp"

#include <atomic>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::harness {
namespace {

namespace fs = std::filesystem;
using subagents::Subagent;

// The engine's thread object of a subagent spawned by `parent`, working in `cwd`.
Json spawned(std::string const& id, std::string const& parent, fs::path const& cwd)
{
    return Json{{"id", id},
                {"cwd", cwd.string()},
                {"status", {{"type", "active"}}},
                {"source", {{"subAgent", {{"thread_spawn", {{"parent_thread_id", parent}}}}}}}};
}

Json event(std::int64_t id, std::string const& thread, std::string const& turn, std::string const& status)
{
    return Json{{"id", id},
                {"method", "turn/completed"},
                {"thread_id", thread},
                {"turn_id", turn},
                {"data", {{"status", status}}}};
}

struct ThreadRegistryTest : ::testing::Test {
    fs::path folder(std::string const& name)
    {
        auto const path = dir.path() / name;
        fs::create_directories(path);
        return fs::canonical(path);
    }

    zolk::testing::TempDir dir;
    ThreadRegistry registry;
};

TEST_F(ThreadRegistryTest, ALaterSignalOfTheSameKeyReplacesTheEarlierOneAndSignalsComeInIdOrder)
{
    registry.register_thread("root-1", folder("ws").string());
    registry.put_subagent(Subagent{.id = "sub-1", .parent = "root-1", .root = "root-1", .name = "A",
                                   .status = "working", .turn_id = "u1"},
                          folder("ws").string());
    registry.file_callback_signal(event(1, "sub-1", "u1", "interrupted"));
    registry.file_callback_signal(event(2, "sub-1", "u2", "completed"));
    auto const later = event(3, "sub-1", "u1", "completed");
    registry.file_callback_signal(later);
    registry.file_callback_signal(event(4, "root-1", "r1", "completed"));  // a root's completed turn leaves none

    auto const signals = registry.journal_tables().callback_signals;
    EXPECT_EQ(signals, (Json{{"sub-1:u1:terminal", later}, {"sub-1:u2:terminal", event(2, "sub-1", "u2", "completed")}}));
    std::vector<Json> const ordered = registry.callback_signals();
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0]["id"], 2);
    EXPECT_EQ(ordered[1]["id"], 3);
    EXPECT_EQ(registry.clear_callback_signals(2), 1u);
    EXPECT_EQ(registry.callback_signals(), std::vector<Json>{later});
}

TEST_F(ThreadRegistryTest, ASubagentTurnIsActiveWhileTheSubagentWorksOnThatTurn)
{
    struct Case {
        std::string status;
        std::string turn;
        bool active;
    } const cases[] = {{"working", "turn-1", true}, {"stopping", "turn-1", true}, {"unknown", "turn-1", true},
                       {"idle", "turn-1", false},   {"working", "turn-2", false}};
    for (auto const& c : cases) {
        registry.put_subagent(Subagent{.id = "sub-1", .parent = "r", .root = "r", .name = "n", .status = c.status,
                                       .turn_id = "turn-1"},
                              "/w");
        EXPECT_EQ(registry.subagent_turn_active("sub-1", c.turn), c.active) << c.status << " " << c.turn;
    }
    EXPECT_FALSE(registry.subagent_turn_active("nobody", "turn-1"));
}

// Registration is one step: a reader never finds a thread of the profile without its folder, nor a subagent whose
// thread is not the profile's, while writers register roots and adopt subagents at once.
TEST_F(ThreadRegistryTest, ConcurrentRegistrationsAndAdoptionsLeaveNoHalfRegisteredThreadAndLoseNoRecord)
{
    constexpr int kWriters = 4;
    constexpr int kRootsEach = 40;
    auto const root_folder = folder("ws");
    std::latch start(kWriters + 1);
    std::atomic<bool> done{false};
    std::atomic<int> half_registered{0};

    std::thread reader([&] {
        start.arrive_and_wait();
        while (!done.load()) {
            for (auto const& [id, record] : registry.subagents()) {
                if (!registry.contains(id) || !registry.folder_of(record.root))
                    ++half_registered;
            }
            for (auto const& [id, folder] : registry.thread_folders()) {
                if (!registry.folder_of(id))
                    ++half_registered;
            }
        }
    });
    std::vector<std::thread> writers;
    std::atomic<int> refused{0};
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            start.arrive_and_wait();
            for (int i = 0; i < kRootsEach; ++i) {
                std::string const root = "root-" + std::to_string(w) + "-" + std::to_string(i);
                registry.register_thread(root, root_folder.string());
                if (!registry.adopt_subagent(spawned("sub-" + root, root, root_folder)))
                    ++refused;
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    done = true;
    reader.join();

    EXPECT_EQ(half_registered.load(), 0);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(registry.thread_folders().size(), 2u * kWriters * kRootsEach);
    auto const subagents = registry.subagents();
    ASSERT_EQ(subagents.size(), std::size_t{kWriters * kRootsEach});
    for (auto const& [id, record] : subagents)
        EXPECT_EQ(registry.folder_of(id), root_folder.string()) << id;
}

// The folder check and the write are one step: of callers adopting one subagent in different folders at once,
// exactly one wins, and the subagent stays pinned to the winner's folder.
TEST_F(ThreadRegistryTest, ConcurrentAdoptionsOfOneSubagentInDifferentFoldersPinItToOneFolder)
{
    constexpr int kCallers = 4;
    constexpr int kRounds = 50;
    registry.register_thread("root-1", folder("ws").string());
    std::vector<fs::path> folders;
    for (int c = 0; c < kCallers; ++c)
        folders.push_back(folder("place-" + std::to_string(c)));

    for (int round = 0; round < kRounds; ++round) {
        std::string const id = "sub-" + std::to_string(round);
        std::latch start(kCallers);
        std::atomic<int> adopted{0};
        std::vector<std::thread> callers;
        for (int c = 0; c < kCallers; ++c) {
            callers.emplace_back([&, c] {
                start.arrive_and_wait();
                auto const result = registry.adopt_subagent(spawned(id, "root-1", folders[c]));
                if (result)
                    ++adopted;
                else
                    EXPECT_EQ(result.error().code, "subagent_scope_denied");
            });
        }
        for (auto& caller : callers)
            caller.join();
        EXPECT_EQ(adopted.load(), 1) << id;
        auto const pinned = registry.folder_of(id);
        ASSERT_TRUE(pinned.has_value());
        // A later adoption from the pinned folder is still accepted.
        ZOLK_EXPECT_OK(registry.adopt_subagent(spawned(id, "root-1", fs::path(*pinned))));
    }
}

}  // namespace
}  // namespace zolk::harness

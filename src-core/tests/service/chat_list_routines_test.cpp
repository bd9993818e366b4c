#include "service/views/chat_list_routines.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_store/chat_lists.hpp"
#include "store_harness_fixture.hpp"

namespace zolk::service {
namespace {

using browser::AgentTab;
using browser::AgentTabSweepRecord;

struct ChatListRoutines : testing::StoreHarnessFixture {
    void background_commands(std::string const& thread_id, int count)
    {
        Json commands = Json::array();
        for (int i = 0; i < count; ++i)
            commands.push_back(Json{{"id", "cmd" + std::to_string(i)}});
        harness->turn_records().set_background_tasks(thread_id, std::move(commands));
    }

    void browser_settings(std::string const& text)
    {
        std::ofstream(core_dir() / "browser-settings.json") << text;
    }

    // The profile's principal chat: the one pinned chat without a project.
    void add_principal_chat()
    {
        add_chat(kPrincipal, "t-principal", "ready");
        exec("UPDATE desktop_chats SET pinned=1 WHERE id='" + std::string(kPrincipal) + "'");
    }

    static constexpr char const* kPrincipal = "6f1c2b0e-8d3a-4c55-9e71-2a4b6c8d0e1f";

    // Tab lists that answer fixed tabs and count how often they were asked.
    AgentTabLists tab_lists(std::vector<AgentTab> idle, std::vector<AgentTabSweepRecord> second = {})
    {
        return AgentTabLists{
            .idle_agent_tabs =
                [this, idle](std::chrono::milliseconds, std::string_view principal) {
                    ++asked;
                    asked_principal = principal;
                    return idle;
                },
            .agent_tab_sweep_candidates =
                [this, second](std::string_view principal) {
                    ++asked;
                    asked_principal = principal;
                    return second;
                },
        };
    }

    int asked = 0;
    std::string asked_principal;
};

TEST_F(ChatListRoutines, BusyChatsAreThoseWorkingOrRunningABackgroundCommand)
{
    struct Case {
        char const* id;
        char const* state;
        int commands = 0;
        bool busy;
    };
    std::vector<Case> const cases{
        {"a-running", "running", 0, true},
        {"b-working", "working", 0, true},
        {"c-stopping", "stopping", 0, true},
        {"d-approval", "approval_required", 0, true},
        {"e-ready-with-command", "ready", 1, true},
        {"f-ready", "ready", 0, false},
        {"g-uncertain", "uncertain", 0, false},
        {"h-paused-with-commands", "paused", 2, true},
    };
    std::vector<std::string> expected;
    for (auto const& c : cases) {
        add_chat(c.id, std::string("t-") + c.id, c.state);
        background_commands(std::string("t-") + c.id, c.commands);
        if (c.busy)
            expected.push_back(c.id);
    }
    add_chat("z-no-thread", "", "ready");
    EXPECT_EQ(busy_chat_ids(*store, *harness), expected);
}

TEST_F(ChatListRoutines, AnnotatesOnlyChatsWhoseThreadRunsBackgroundCommands)
{
    background_commands("t-two", 2);
    background_commands("t-none", 0);
    Json listing{{"chats", Json::array({Json{{"id", "two"}, {"thread_id", "t-two"}},
                                        Json{{"id", "none"}, {"thread_id", "t-none"}},
                                        Json{{"id", "threadless"}, {"thread_id", nullptr}}})}};
    annotate_background_commands(*harness, listing);
    EXPECT_EQ(listing, (Json{{"chats", Json::array({Json{{"id", "two"}, {"thread_id", "t-two"}, {"background_commands", 2}},
                                                    Json{{"id", "none"}, {"thread_id", "t-none"}},
                                                    Json{{"id", "threadless"}, {"thread_id", nullptr}}})}}));

    Json not_an_array{{"chats", "x"}};
    annotate_background_commands(*harness, not_an_array);
    EXPECT_EQ(not_an_array, (Json{{"chats", "x"}}));
}

TEST_F(ChatListRoutines, IdleTimeoutFollowsTheBrowserSettings)
{
    using std::chrono::milliseconds;
    struct Case {
        char const* settings;  // nullptr: no file
        std::optional<milliseconds> timeout;
    };
    std::vector<Case> const cases{
        {nullptr, milliseconds(120 * 60'000)},
        {"not json", milliseconds(120 * 60'000)},
        {R"({"idle_tab_minutes":"30"})", milliseconds(120 * 60'000)},
        {R"({"idle_tab_minutes":30})", milliseconds(30 * 60'000)},
        {R"({"idle_tab_minutes":0.5})", milliseconds(30'000)},
        {R"({"idle_tab_minutes":1e12})", milliseconds(1'000'000'000'000)},
        {R"({"idle_tab_minutes":0})", std::nullopt},
        {R"({"idle_tab_minutes":-5})", std::nullopt},
    };
    for (auto const& c : cases) {
        std::filesystem::remove(core_dir() / "browser-settings.json");
        if (c.settings)
            browser_settings(c.settings);
        EXPECT_EQ(browser::idle_tab_timeout(dir.path()), c.timeout) << (c.settings ? c.settings : "no file");
    }
}

TEST_F(ChatListRoutines, IdleSweepLeavesOutTheTabsOfBusyChatsUntilTheyAreIdle)
{
    add_principal_chat();
    add_chat("busy", "t-busy", "running");
    add_chat("idle", "t-idle", "ready");
    browser_settings(R"({"idle_tab_minutes":5})");
    auto const lists = tab_lists({{"idle", "tab-1"}, {"busy", "tab-2"}, {"idle", "tab-3"}});

    auto const sweep = idle_tab_sweep(*store, *harness, dir.path(), lists);
    ASSERT_TRUE(sweep.has_value());
    EXPECT_EQ(sweep->timeout, std::chrono::minutes(5));
    EXPECT_EQ(sweep->tabs, (std::vector<AgentTab>{{"idle", "tab-1"}, {"idle", "tab-3"}}));
    EXPECT_EQ(asked_principal, kPrincipal);

    // A background command keeps the chat busy after its turn; once it ends, the next sweep proposes the tab.
    exec("UPDATE desktop_chats SET state='ready' WHERE id='busy'");
    background_commands("t-busy", 1);
    EXPECT_EQ(idle_tab_sweep(*store, *harness, dir.path(), lists).value_or(IdleTabSweep{}).tabs.size(), 2u);
    background_commands("t-busy", 0);
    EXPECT_EQ(idle_tab_sweep(*store, *harness, dir.path(), lists).value_or(IdleTabSweep{}).tabs.size(), 3u);
}

TEST_F(ChatListRoutines, SweepsGiveNothingWithoutIdleClosingOrAPrincipalChat)
{
    add_chat("busy", "t-busy", "running");
    auto const lists = tab_lists({{"busy", "tab-1"}}, {{"busy", "tab-1", Json{{"reason", "x"}}}});

    // No principal chat yet.
    EXPECT_FALSE(idle_tab_sweep(*store, *harness, dir.path(), lists).has_value());
    EXPECT_FALSE(agent_tab_sweep(*store, *harness, lists).has_value());
    EXPECT_EQ(asked, 0);

    // Idle closing switched off: not even the profile is read.
    add_principal_chat();
    browser_settings(R"({"idle_tab_minutes":0})");
    EXPECT_FALSE(idle_tab_sweep(*store, *harness, dir.path(), lists).has_value());
    EXPECT_EQ(asked, 0);
}

TEST_F(ChatListRoutines, TheSecondSweepPassesItsRecordsOnWithoutBusyChats)
{
    add_principal_chat();
    add_chat("busy", "t-busy", "approval_required");
    std::vector<AgentTabSweepRecord> const records{{"busy", "tab-1", Json{{"url", "a"}}},
                                                   {"other", "tab-2", Json{{"url", "b"}}}};
    EXPECT_EQ(agent_tab_sweep(*store, *harness, tab_lists({}, records)),
              (std::vector<AgentTabSweepRecord>{{"other", "tab-2", Json{{"url", "b"}}}}));
    EXPECT_EQ(agent_tab_sweep(*store, *harness, tab_lists({}, {})), std::vector<AgentTabSweepRecord>{});
}

TEST_F(ChatListRoutines, ANamePairNeedsATextIdAndName)
{
    using Pair = std::optional<std::pair<std::string, std::string>>;
    EXPECT_EQ(chat_name_pair(Json{{"id", "c"}, {"name", "Viajes"}}), Pair(std::pair("c", "Viajes")));
    EXPECT_EQ(chat_name_pair(Json{{"id", "c"}, {"name", nullptr}}), Pair());
    EXPECT_EQ(chat_name_pair(Json{{"id", 7}, {"name", "x"}}), Pair());
    EXPECT_EQ(chat_name_pair(Json{{"name", "x"}}), Pair());
}

}  // namespace
}  // namespace zolk::service

#include <gtest/gtest.h>

#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/threads/thread_tools_check.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;
using zolk::testing::is_error;
using zolk::testing::is_error_code;

Json server(std::string_view name, std::vector<std::string_view> const& tools, std::string_view status = "connected",
            Json tools_error = nullptr)
{
    Json listed = Json::object();
    for (auto tool : tools)
        listed[std::string(tool)] = Json::object();
    return Json{{"name", name}, {"runtimeStatus", status}, {"toolsError", std::move(tools_error)}, {"tools", listed}};
}

Json status_answer(std::vector<Json> servers) { return Json{{"data", Json(std::move(servers))}}; }

std::vector<std::string_view> const kOrdinary{"integration_accounts", "integration_search", "integration_execute"};
std::vector<std::string_view> const kObserver{"observe_expediente", "observe_query", "observe_finding",
                                              "observe_report"};
std::vector<std::string_view> const kHost{"onboarding_wait", "onboarding_say"};
std::vector<std::string_view> const kBrowser{"js", "js_reset"};

TEST(McpServerReady, CountsOnlyAConnectedEntryWithoutToolsErrorAndWithEveryTool)
{
    std::array<std::string_view, 2> const wanted{"a", "b"};
    Json no_error_member = server("s", {"a", "b"});
    no_error_member.erase("toolsError");
    Json tools_not_object = server("s", {});
    tools_not_object["tools"] = Json::array({"a", "b"});
    struct Case {
        char const* name;
        Json result;
        bool ready;
    };
    std::vector<Case> const cases{
        {"exact tools", status_answer({server("s", {"a", "b"})}), true},
        {"further tools allowed", status_answer({server("s", {"a", "b", "c"})}), true},
        {"toolsError absent", status_answer({no_error_member}), true},
        {"one tool missing", status_answer({server("s", {"a"})}), false},
        {"not connected", status_answer({server("s", {"a", "b"}, "starting")}), false},
        {"tools error", status_answer({server("s", {"a", "b"}, "connected", "boom")}), false},
        {"tools not an object", status_answer({tools_not_object}), false},
        {"another server", status_answer({server("t", {"a", "b"})}), false},
        {"second entry qualifies", status_answer({server("s", {"a", "b"}, "failed"), server("s", {"a", "b"})}), true},
        {"empty list", status_answer({}), false},
        {"data not a list", Json{{"data", Json::object()}}, false},
        {"result not an object", Json(), false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(mcp_server_ready(c.result, "s", wanted), c.ready) << c.name;
    // With no tool required the tools object alone suffices.
    EXPECT_TRUE(mcp_server_ready(status_answer({server("s", {})}), "s", {}));
}

struct ThreadToolsCheck : testing::HarnessFixture {
    void TearDown() override
    {
        if (harness)
            run(stop_engine(*harness));
    }

    // A registered thread whose workspace folder holds the given entries: files, or folders when ending in '/'.
    void register_thread(std::string const& thread_id, std::vector<std::string> const& entries)
    {
        auto const folder = dir.path() / "workspaces" / thread_id;
        std::filesystem::create_directories(folder);
        for (auto const& entry : entries) {
            if (entry.ends_with('/'))
                std::filesystem::create_directories(folder / entry);
            else
                std::ofstream(folder / entry) << "x";
        }
        harness->threads().register_thread(thread_id, folder.string());
    }

    std::size_t status_requests(std::string_view thread_id)
    {
        std::size_t count = 0;
        for (auto const& message : scenario.recorded_messages())
            if (json_string_member(message, "method") == "mcpServerStatus/list" &&
                json_strict_equal(message["params"], Json{{"threadId", thread_id}, {"detail", "toolsAndAuthOnly"}}))
                ++count;
        return count;
    }
};

// The thread's folder decides which chat tools the engine must confirm, and whether the browser tools count.
TEST_F(ThreadToolsCheck, ConfirmsTheToolsTheThreadsKindNeeds)
{
    using Chat = ChatToolsAttached;
    using Browser = BrowserToolsAttached;
    using Entries = std::vector<std::string>;
    struct Case {
        std::string thread_id;
        std::optional<std::vector<std::string>> folder;  // none: not a registered thread
        std::optional<Json> answer;                      // none: the engine refuses the request
        Chat chat;
        Browser browser;
        std::optional<std::string> code;  // none: confirmed
        std::size_t requests = 1;
    };
    std::vector<Case> const cases{
        {"observer", Entries{".zolk-observador", ".zolk-anfitrion"}, status_answer({server("zolk_integrations", kObserver)}),
         Chat::yes, Browser::yes, std::nullopt},
        {"observer-ordinary-tools", Entries{".zolk-observador"},
         status_answer({server("zolk_integrations", kOrdinary), server("cua_repl", kBrowser)}), Chat::yes, Browser::no,
         "chat_tools_unavailable"},
        {"host", Entries{".zolk-anfitrion"}, status_answer({server("zolk_integrations", kHost)}), Chat::yes, Browser::yes,
         std::nullopt},
        {"marker-folder", Entries{".zolk-observador/"}, status_answer({server("zolk_integrations", kObserver)}), Chat::yes,
         Browser::no, "chat_tools_unavailable"},
        {"ordinary-no-browser", Entries{}, status_answer({server("zolk_integrations", kOrdinary)}), Chat::yes, Browser::yes,
         "browser_tools_unavailable"},
        {"ordinary-browser-only", Entries{}, status_answer({server("cua_repl", kBrowser)}), Chat::no, Browser::yes,
         std::nullopt},
        {"ordinary-both", Entries{}, status_answer({server("cua_repl", kBrowser), server("zolk_integrations", kOrdinary)}),
         Chat::yes, Browser::yes, std::nullopt},
        {"unregistered-chat-only", std::nullopt, status_answer({server("zolk_integrations", kOrdinary)}), Chat::yes,
         Browser::no, std::nullopt},
        {"unregistered-browser", std::nullopt, status_answer({}), Chat::yes, Browser::yes, "thread_denied", 0},
        {"engine-refuses", Entries{}, std::nullopt, Chat::yes, Browser::no, "rpc_rejected"},
        {"nothing-attached", Entries{}, status_answer({}), Chat::no, Browser::no, std::nullopt, 0},
    };
    create();
    for (auto const& c : cases) {
        if (c.folder)
            register_thread(c.thread_id, *c.folder);
        auto const then = c.answer ? step::reply(*c.answer) : step::error(-32000, "no");
        scenario.rule({.method = "mcpServerStatus/list", .params = Json{{"threadId", c.thread_id}}, .then = {then}});
    }
    scenario.write();
    ZOLK_ASSERT_OK(run(connect_engine(harness)));

    for (auto const& c : cases) {
        auto const confirmed = run(confirm_thread_tools(*harness, c.thread_id, c.chat, c.browser));
        if (c.code)
            EXPECT_TRUE(is_error_code(confirmed, *c.code)) << c.thread_id;
        else
            EXPECT_TRUE(confirmed.has_value()) << c.thread_id << ": " << confirmed.error();
        EXPECT_EQ(status_requests(c.thread_id), c.requests) << c.thread_id;
    }
    EXPECT_TRUE(is_error(run(confirm_thread_tools(*harness, "ordinary-no-browser", ChatToolsAttached::no,
                                                  BrowserToolsAttached::yes)),
                         "browser_tools_unavailable", 409,
                         "El motor no confirmó las herramientas del navegador de este chat."));
    EXPECT_TRUE(is_error(run(confirm_thread_tools(*harness, "marker-folder", ChatToolsAttached::yes,
                                                  BrowserToolsAttached::no)),
                         "chat_tools_unavailable", 409, std::string(kGenericErrorMessage)));
}

}  // namespace
}  // namespace zolk::harness

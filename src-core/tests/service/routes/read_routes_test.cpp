// The GET reads of the local API as the service answers them: which paths are reads, which wait for their
// subsystem, the checks of the reads' own parameters, and the reads that answer from what exists.
#include <fstream>
#include <thread>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "harness/connection/engine_stop.hpp"
#include "service/routes/route_entry_fixture.hpp"
#include "service/startup_hooks.hpp"
#include "window_host/window_host.hpp"

namespace zolk::service::testing {
namespace {

using zolk::testing::is_error;

constexpr std::string_view kUnknownPath = "Ruta desconocida.";
constexpr std::string_view kNotBuilt = "Esta acción todavía no está implementada.";

class ReadRoutes : public RouteEntryFixture {
public:
    void TearDown() override
    {
        if (harness)
            run(harness::stop_engine(*harness));
    }

    void store_turns(std::string const& chat, int count) { store_answered_turns(*service, chat, "t1", count); }

    static std::vector<std::string> turn_ids(Json const& page) { return page_turn_ids(page); }
};

struct PathCase {
    std::string target;
    unsigned status;  // 200: a value
    std::string code;
    std::string message;
};

void PrintTo(PathCase const& c, std::ostream* out)
{
    *out << c.target;
}

PathCase unknown(std::string target)
{
    return PathCase{std::move(target), 404, "not_found", std::string(kUnknownPath)};
}

PathCase not_built(std::string target)
{
    return PathCase{std::move(target), 503, "not_available", std::string(kNotBuilt)};
}

PathCase bad_input(std::string target)
{
    return PathCase{std::move(target), 409, "invalid_input", std::string(kGenericErrorMessage)};
}

PathCase no_chat(std::string target)
{
    return PathCase{std::move(target), 404, "not_found", "Este chat no existe."};
}

PathCase answered(std::string target)
{
    return PathCase{std::move(target), 200, "", ""};
}

std::vector<PathCase> path_cases()
{
    std::string const eighty(80, 'a');
    std::vector<PathCase> cases{
        // Unknown paths, compared byte for byte.
        unknown("/api/v2/nothing"),
        unknown("/api/v2/Update"),
        unknown("/api/v2/update/"),
        unknown("/api/v2//update"),
        unknown("/api/v2/%75pdate"),
        unknown("/api/v2/chats/c1/"),
        unknown("/api/v2/chats/c1/subagents/a/b"),
        unknown("/api/v2/chats/c1/subagents/a/b/c"),
        unknown("/api/v2/chats/c1/visualization/x"),
        unknown("/api/v2/chats/c1/other"),
        unknown("/api/v2/chats"),
        unknown("/api/v2/mods/m1/other"),
        unknown("/api/v2/mods/m1/data/x"),
        unknown("/api/v2/evolve/inbox/"),
        unknown("/api/v2/evolve/inbox/" + eighty + "a"),
        unknown("/api/v2/evolve/inbox/a/b"),
        unknown("/api/v2/memory/section/"),
        unknown("/api/v2/routines/r1/runs"),
        unknown("/api/v2/webhooks/"),
        unknown("/api/v2/decisions/d1"),
        unknown("/api/v2/importsx"),
        // A path of the POST side is no read.
        unknown("/api/v2/chats/c1/send"),
        unknown("/api/v2/update/ready"),
        // Known reads that wait for their subsystem.
        not_built("/api/v2/chats/c1/subagents"),
        not_built("/api/v2/chats/c1/subagents/a"),
        not_built("/api/v2/chats//subagents"),
        not_built("/api/v2/chats/c1/visualization"),
        not_built("/api/v2/mods/m1/data"),
        not_built("/api/v2/mods/m1/state"),
        not_built("/api/v2/imports"),
        not_built("/api/v2/imports/"),
        not_built("/api/v2/imports/anything/at/all"),
        not_built("/api/v2/evolve/inbox/" + eighty),
        not_built("/api/v2/memory/section/s1"),
        not_built("/api/v2/routines/r1"),
        not_built("/api/v2/routines/archived?x=1"),
        not_built("/api/v2/webhooks/w1"),
        // The usage window is checked before its read.
        not_built("/api/v2/usage?from=0&to=34560000000"),
        not_built("/api/v2/usage?to=20&from=10&other=x"),
        not_built("/api/v2/usage?from=5&to=1&to=6"),
        bad_input("/api/v2/usage?from=0&to=34560000001"),
        bad_input("/api/v2/usage?from=7&to=7"),
        bad_input("/api/v2/usage?from=8&to=7"),
        bad_input("/api/v2/usage?from=-1&to=7"),
        bad_input("/api/v2/usage?from=x&to=7"),
        bad_input("/api/v2/usage?from=1"),
        bad_input("/api/v2/usage"),
        // The chat page's query; the parameters are checked before the chat is looked for.
        bad_input("/api/v2/chats/missing?turns=0"),
        bad_input("/api/v2/chats/missing?turns=201"),
        bad_input("/api/v2/chats/missing?turns=x"),
        bad_input("/api/v2/chats/missing?turns=-1"),
        bad_input("/api/v2/chats/missing?turns="),
        bad_input("/api/v2/chats/missing?before=abc"),
        bad_input("/api/v2/chats/missing?turns=5&x=1"),
        bad_input("/api/v2/chats/missing?x"),
        no_chat("/api/v2/chats/missing"),
        no_chat("/api/v2/chats/missing?turns=200"),
        no_chat("/api/v2/chats/missing?turns=1&&"),
        no_chat("/api/v2/chats/missing?before=turn-1&turns=10"),
        no_chat("/api/v2/chats/"),
        no_chat("/api/v2/chats/%63hat"),
        // Reads answered by what exists; no window host here.
        answered("/api/v2/mcp"),
        answered("/api/v2/update"),
        answered("/api/v2/shutdown"),
        answered("/api/v2/window"),
    };
    // Every exact path whose read waits for its subsystem.
    for (char const* path :
         {"/api/v2/account", "/api/v2/native-apps-status", "/api/v2/engine", "/api/v2/accounts", "/api/v2/models",
          "/api/v2/skills", "/api/v2/user-skills", "/api/v2/integrations", "/api/v2/mods", "/api/v2/collections",
          "/api/v2/collections/canvases", "/api/v2/design-systems", "/api/v2/memory/user", "/api/v2/memory/curated",
          "/api/v2/routines", "/api/v2/routines/archived", "/api/v2/waits", "/api/v2/webhooks", "/api/v2/decisions",
          "/api/v2/credentials", "/api/v2/files/folders", "/api/v2/browser", "/api/v2/browser/bookmarks",
          "/api/v2/browser/extensions", "/api/v2/browser/import", "/api/v2/browser/suggest?q=x",
          "/api/v2/interface/language", "/api/v2/diagnostics", "/api/v2/location", "/api/v2/notifications",
          "/api/v2/remote", "/api/v2/onboarding/intro", "/api/v2/evolve", "/api/v2/evolve/forum",
          "/api/v2/evolve/inbox", "/api/v2/shutdown/preview", "/api/v2/boot"})
        cases.push_back(not_built(path));
    return cases;
}

class ReadPaths : public ReadRoutes, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ReadPaths, AnswerTheirReadOrTheirError)
{
    PathCase const& c = GetParam();
    auto const answer = read(c.target);
    if (c.status == 200) {
        EXPECT_TRUE(answer.has_value()) << answer.error();
        return;
    }
    EXPECT_TRUE(is_error(answer, c.code, static_cast<std::uint16_t>(c.status), c.message));
}

INSTANTIATE_TEST_SUITE_P(Table, ReadPaths, ::testing::ValuesIn(path_cases()));

TEST_F(ReadRoutes, ServesTheChatsNewestTurnsAndOlderPagesByCursor)
{
    store_turns("c1", 20);

    Json const newest = ZOLK_ASSERT_OK(read("/api/v2/chats/c1?turns=5"));
    EXPECT_EQ(newest["id"], "c1");
    EXPECT_EQ(turn_ids(newest), (std::vector<std::string>{"turn-015", "turn-016", "turn-017", "turn-018",
                                                          "turn-019"}));
    EXPECT_EQ(compact_json(newest["history_page"]), R"({"before":"turn-015","has_more":true,"turns":5})");

    Json const older = ZOLK_ASSERT_OK(read("/api/v2/chats/c1?before=turn-015&turns=5"));
    EXPECT_EQ(older["older_page"], true);
    EXPECT_EQ(turn_ids(older), (std::vector<std::string>{"turn-010", "turn-011", "turn-012", "turn-013",
                                                         "turn-014"}));
    EXPECT_EQ(compact_json(older["history_page"]), R"({"before":"turn-010","has_more":true,"turns":5})");

    // Without "turns" the service's own page size applies.
    EXPECT_EQ(ZOLK_ASSERT_OK(read("/api/v2/chats/c1"))["native_turns"].size(), 20u);
}

TEST_F(ReadRoutes, ListsThePersonsMcpServersWithoutTheirSealedValues)
{
    std::filesystem::create_directories(core_dir());
    std::ofstream(core_dir() / "mcp-servers.json") << R"({"servers":{"notas":{"transport":"stdio","command":"notas",
        "enabled":false,"env":{"TOKEN":{"secret":"sealed-bytes"}}}}})";

    Json const answer = ZOLK_ASSERT_OK(read("/api/v2/mcp"));
    ASSERT_EQ(answer["servers"].size(), 1u);
    EXPECT_EQ(answer["servers"][0]["name"], "notas");
    EXPECT_EQ(answer["servers"][0]["enabled"], false);
    EXPECT_EQ(answer["servers"][0]["command"], "notas");
    EXPECT_EQ(answer["servers"][0]["env"], (Json::array({Json{{"name", "TOKEN"}, {"secret", true}}})));
    EXPECT_EQ(answer["builtin"].size(), 2u);
    EXPECT_EQ(compact_json(answer).find("sealed-bytes"), std::string::npos);
}

TEST_F(ReadRoutes, AnswersTheUpdateAndShutdownStatusOfThisRun)
{
    set_installed_version(*service, "1.4.2");

    Json const update = ZOLK_ASSERT_OK(read("/api/v2/update"));
    EXPECT_EQ(update["status"], "development_disabled");
    EXPECT_EQ(update["installed_version"], "1.4.2");
    EXPECT_EQ(update["safety"]["applying"], false);

    EXPECT_EQ(ZOLK_ASSERT_OK(read("/api/v2/shutdown")), (Json{{"phase", "idle"}, {"steps", Json::array()}}));
}

// A window host that answers a fixed state or a fixed refusal, and notes the thread it was asked on.
class StubWindowHost final : public window_host::WindowHost {
public:
    explicit StubWindowHost(Result<Json> state) : m_state(std::move(state)) {}

    Result<Json> window_state() override
    {
        asked_on = std::this_thread::get_id();
        return m_state;
    }
    Result<Json> window_action(std::string_view) override { return Json::object(); }
    Result<Json> open_in_default_browser(std::string_view) override { return Json::object(); }
    Result<Json> begin_engine_login(std::string_view) override { return Json::object(); }
    Result<Json> set_interface_zoom(double) override { return Json::object(); }
    Result<window_host::CapturedImage> capture_main_window() override { return window_host::CapturedImage{}; }

    std::thread::id asked_on;

private:
    Result<Json> m_state;
};

using WindowRead = ReadRoutes;

TEST_F(WindowRead, WithoutAWindowHostTheWindowIsNotAvailable)
{
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(read("/api/v2/window"))), R"({"available":false})");
}

TEST_F(WindowRead, AnswersTheHostsWindowStateAskedOnTheBlockingPool)
{
    auto host = std::make_shared<StubWindowHost>(Json{{"visible", true}, {"zoom", 1.25}});
    EXPECT_EQ(ZOLK_ASSERT_OK(read("/api/v2/window", ServerContext{.csrf_token = {}, .window_host = host})),
              (Json{{"visible", true}, {"zoom", 1.25}}));
    // The test runtime's blocking pool has a single thread.
    auto pool_thread = boost::asio::post(runtime->blocking_executor(),
                                         boost::asio::use_future([] { return std::this_thread::get_id(); }));
    EXPECT_EQ(host->asked_on, pool_thread.get());
}

TEST_F(WindowRead, AnswersTheHostsRefusalAsItIs)
{
    auto host = std::make_shared<StubWindowHost>(
        std::unexpected(core_error("window_unavailable", "La ventana de Zolk no confirmó esta acción.", 409)));
    EXPECT_TRUE(is_error(read("/api/v2/window", ServerContext{.csrf_token = {}, .window_host = host}),
                         "window_unavailable", 409, "La ventana de Zolk no confirmó esta acción."));
}

}  // namespace
}  // namespace zolk::service::testing

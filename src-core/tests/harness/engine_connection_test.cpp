#include <gtest/gtest.h>

#include "browser_tools_mcp/browser_tool_scopes.hpp"
#include "chat_tools/tool_bindings.hpp"
#include "harness/threads/attached_tools.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_io.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "harness_fixture.hpp"
#include "journal_store/journal_store.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;
using zolk::testing::is_error;
using zolk::testing::is_error_code;

struct EngineConnection : testing::HarnessFixture {
    void connect()
    {
        scenario.write();
        auto connected = run(connect_engine(harness));
        ASSERT_TRUE(connected.has_value()) << connected.error();
    }
    Result<Json> request(std::string_view method, Json params = Json::object())
    {
        return run(engine_request(*harness, method, std::move(params)));
    }
    // The requests the engine received, by method, in order.
    std::vector<Json> received(std::string_view method)
    {
        std::vector<Json> out;
        for (auto const& message : scenario.recorded_messages())
            if (json_string_member(message, "method") == method)
                out.push_back(message);
        return out;
    }
    void TearDown() override
    {
        if (harness)
            run(stop_engine(*harness));
    }
};

TEST_F(EngineConnection, HandshakeMakesTheConnectionReadyAndKeepsTheEngineCapabilities)
{
    create();
    scenario.on("initialize", {step::reply(Json{{"codexHome", (core_dir() / "codex").string()},
                                                {"zolkCapabilities", {{"goals", "native"}, {"steer", "zolk"}}}})});
    connect();
    {
        auto state = harness->operations().lock();
        EXPECT_TRUE(state->connection_ready);
        EXPECT_TRUE(state->policy_verified);
    }
    EXPECT_EQ(compact_json(harness->connection().capabilities()), R"({"goals":"native","steer":"zolk"})");
    EXPECT_EQ(harness->connection().web_search_mode(), std::optional<std::string>("live"));

    // The engine got exactly the handshake, in order, as compact frames without "jsonrpc".
    auto const lines = scenario.recorded_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"({"id":1,"method":"initialize","params":{"capabilities":{"experimentalApi":true},)"
                        R"("clientInfo":{"name":"zolk","title":"Zolk","version":"0.2.0"}}})");
    EXPECT_EQ(lines[1], R"({"method":"initialized","params":{}})");
    EXPECT_EQ(lines[2], R"({"id":2,"method":"config/read","params":{"includeLayers":false}})");

    // A ready connection is not started again.
    ZOLK_ASSERT_OK(run(connect_engine(harness)));
    EXPECT_EQ(scenario.launch_reports().size(), 1u);
}

TEST_F(EngineConnection, HandshakeRefusalsStopTheEngine)
{
    struct Case {
        char const* name;
        zolk::testing::FakeEngineRule rule;
        std::string code;
    };
    std::vector<Case> const cases{
        {"another home", {.method = "initialize", .then = {step::reply(Json{{"codexHome", "/tmp"}})}}, "state_mismatch"},
        {"no home", {.method = "initialize", .then = {step::reply(Json::object())}}, "state_mismatch"},
        {"policy", {.method = "config/read", .then = {step::reply(Json{{"config", {{"approval_policy", "on-request"}}}})}},
         "execution_policy_mismatch"},
        {"initialize refused", {.method = "initialize", .then = {step::error(-1, "no")}}, "rpc_rejected"},
    };
    for (auto const& c : cases) {
        create();
        zolk::testing::FakeEngineScenario local(core_dir() / "codex");
        local.rule(c.rule).write();
        auto connected = run(connect_engine(harness));
        EXPECT_TRUE(is_error_code(connected, c.code)) << c.name;
        EXPECT_FALSE(harness->operations().lock()->connection_ready) << c.name;
        EXPECT_TRUE(is_error_code(run(engine_request(*harness, "model/list", Json::object())), "disconnected"))
            << c.name;
    }
}

TEST_F(EngineConnection, RequestsTakeIdsFromOneCounterAndMapTheEnginesRefusals)
{
    create();
    scenario.on("thread/read", {step::error(-32003, "gone")})
        .rule({.method = "turn/steer", .then = {step::error(1, "no_active_turn")}})
        .rule({.method = "thread/revert", .params = Json{{"n", 1}}, .then = {step::error(1, "\aboom")}})
        .rule({.method = "thread/revert", .then = {step::error_value(nullptr)}})
        .on("app/installed", {step::error(1, "no_active_turn")})
        .on("thread/list", {step::answer(Json::object())})
        .on("skills/list", {step::error_value(nullptr)});
    connect();

    EXPECT_TRUE(is_error(request("Initialize"), "method_denied", 409, kGenericErrorMessage));
    EXPECT_TRUE(is_error(request("thread/read "), "method_denied", 409, kGenericErrorMessage));
    EXPECT_TRUE(is_error(request("thread/read"), "thread_unknown", 404, "Este motor no tiene ese hilo."));
    EXPECT_TRUE(is_error(request("turn/steer"), "no_active_turn", 409, "El turno de este chat ya terminó."));
    EXPECT_TRUE(is_error(request("thread/revert", Json{{"n", 1}}), "edit_unavailable", 409,
                         "El motor no pudo deshacer esa respuesta: boom"));
    EXPECT_TRUE(is_error(request("thread/revert"), "edit_unavailable", 409, "El motor no pudo deshacer esa respuesta."));
    EXPECT_TRUE(is_error_code(request("app/installed"), "native_apps_metadata_unavailable"));
    EXPECT_EQ(ZOLK_ASSERT_OK(request("thread/list")), Json(nullptr));
    EXPECT_TRUE(is_error(request("skills/list"), "rpc_rejected", 409, "El motor rechazó la solicitud. Tu trabajo se conserva."));

    // After the two handshake requests, ids continue 3, 4, …: refused methods took none.
    std::vector<std::uint64_t> ids;
    for (auto const& message : scenario.recorded_messages())
        if (message.contains("id"))
            ids.push_back(message["id"].get<std::uint64_t>());
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(EngineConnection, SilenceIsUncertainAndAnEndedEngineIsDisconnectedAtOnce)
{
    create();
    scenario.on("thread/list", {}).on("model/list", {step::exit(0)});
    connect();
    EXPECT_TRUE(is_error(request("thread/list"), "uncertain", 409,
                         "La respuesta quedó sin confirmar; no se reenviará automáticamente."));
    EXPECT_TRUE(is_error_code(request("model/list"), "disconnected"));
    EXPECT_TRUE(!harness->connection().has_pending());
    // The reader detached the ended connection: it is no longer ready, and the next request fails at once.
    for (int i = 0; i < 2000 && harness->operations().lock()->connection_ready; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(harness->operations().lock()->connection_ready);
}

TEST_F(EngineConnection, BadFramesFailOnlyTheirOwnRequest)
{
    // The engine writes the huge line before it turns to the second request: give that one time.
    auto settings = testing::fast_settings();
    settings.request_timeout = std::chrono::seconds(20);
    create(settings);
    // A 70,000,000-byte answer to the first of two requests: only that one fails; the second is answered.
    scenario.on("thread/list", {step::sleep_ms(100), step::huge_line(70'000'000, Json(3))})
        .on("model/list", {step::sleep_ms(300), step::reply(Json{{"data", Json::array()}})})
        .on("skills/list", {step::raw("{\"id\":5,\"result\":oops}\n"), step::raw("\n")});
    connect();
    auto first = boost::asio::co_spawn(runtime->executor(), engine_request(*harness, "thread/list", Json::object()),
                                       boost::asio::use_future);
    // The second request starts once the first is waiting, so their ids are 3 and 4.
    while (!harness->connection().has_pending())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto second = boost::asio::co_spawn(runtime->executor(), engine_request(*harness, "model/list", Json::object()),
                                        boost::asio::use_future);
    EXPECT_TRUE(is_error(first.get(), "rpc_frame_too_large", 409,
                         "El historial no se pudo leer completo. Los datos guardados se conservan."));
    auto const answered = second.get();
    EXPECT_TRUE(answered.has_value()) << answered.error();
    EXPECT_TRUE(is_error_code(request("skills/list"), "rpc_frame_invalid"));
}

TEST_F(EngineConnection, ApprovalRequestsAreDeclinedAtOnceAndOtherRequestsRefused)
{
    create();
    scenario.on("thread/list",
                {step::request(Json(41), "item/commandExecution/requestApproval",
                               Json{{"threadId", "thread-1"}, {"turnId", "turn-1"}}),
                 step::request(Json("srv-7"), "item/tool/call", Json::object()),
                 step::sleep_ms(100), step::reply(Json::array())});
    connect();
    {
        // A live turn of a known thread.
        auto state = harness->operations().lock();
        harness->threads().register_thread("thread-1", harness->root().string());
        state->signed_in = true;
        state->operations.emplace("op", engine_state::Operation{.key = "op",
                                                               .thread_id = "thread-1",
                                                               .fingerprint = "f",
                                                               .turn_id = "turn-1",
                                                               .state = engine_state::TurnState::in_progress});
    }
    ZOLK_ASSERT_OK(request("thread/list"));
    // The engine reads its input in order: once it answered a later request it has recorded our answers.
    (void)request("model/list");

    auto const answers = scenario.recorded_messages();
    std::vector<std::string> lines;
    for (auto const& message : answers)
        if (!message.contains("method"))
            lines.push_back(compact_json(message));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         R"({"id":41,"result":{"decision":"decline"}})",
                         R"({"error":{"code":-32601,"message":"This request is not enabled by Zolk"},"id":"srv-7"})"}));
    auto const events = harness->events().snapshot();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["method"], "policy/approvalDeclined");
    EXPECT_EQ(compact_json(events[0]["data"]), R"({"status":"declined","type":"policyBoundary"})");
    EXPECT_EQ(events[0]["visibility"], "public");
}

// The engine reader's dispatch never waits for the disk: what it records reaches the journal store within a round of
// the persistence thread, or at the engine's stop at the latest.
struct DispatchJournal : EngineConnection {
    // Connects with `persist_interval` and lets the engine ask for an approval on a live turn, which the dispatch
    // declines and records as an event; answers the journal's write count from before.
    std::uint64_t dispatch_an_approval(std::chrono::milliseconds persist_interval)
    {
        auto settings = testing::fast_settings();
        settings.persist_interval = persist_interval;
        create(settings);
        scenario.on("thread/list", {step::request(Json(41), "item/commandExecution/requestApproval",
                                                  Json{{"threadId", "thread-1"}, {"turnId", "turn-1"}}),
                                    step::reply(Json::array())});
        connect();
        {
            auto state = harness->operations().lock();
            harness->threads().register_thread("thread-1", harness->root().string());
            state->signed_in = true;
            state->operations.emplace("op", engine_state::Operation{.key = "op",
                                                                   .thread_id = "thread-1",
                                                                   .fingerprint = "f",
                                                                   .turn_id = "turn-1",
                                                                   .state = engine_state::TurnState::in_progress});
        }
        auto const revision = harness->journal().revision();
        // The answer comes after the approval request, so that request has been dispatched by then.
        EXPECT_TRUE(request("thread/list").has_value());
        EXPECT_EQ(harness->events().snapshot().size(), 1u);
        return revision;
    }
    // The methods of the events the journal store holds, read through a second connection to it.
    std::vector<std::string> stored_event_methods()
    {
        std::vector<std::string> methods;
        auto opened = journal_store::open_journal_store(core_dir(), [](Json const&) { return true; });
        EXPECT_TRUE(opened.has_value());
        if (opened && opened->journal)
            for (auto const& event : json_member(*opened->journal, "events"))
                methods.push_back(json_string_member(event, "method").value_or(""));
        return methods;
    }
    std::vector<std::string> const declined{"policy/approvalDeclined"};
};

TEST_F(DispatchJournal, LeavesTheWriteToThePersistenceThread)
{
    auto const revision = dispatch_an_approval(std::chrono::milliseconds(30));
    for (int i = 0; i < 2000 && harness->journal().revision() == revision; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stored_event_methods(), declined);
}

TEST_F(DispatchJournal, WritesNothingItselfAndTheStopWritesTheChange)
{
    auto const revision = dispatch_an_approval(std::chrono::hours(1));
    EXPECT_EQ(harness->journal().revision(), revision);
    EXPECT_TRUE(harness->journal().dirty());
    EXPECT_TRUE(stored_event_methods().empty());
    run(stop_engine(*harness));
    EXPECT_EQ(stored_event_methods(), declined);
}

TEST_F(EngineConnection, StopEndsTheSessionAndARestartMakesOldGenerationsStale)
{
    create();
    connect();
    auto const first = harness->operations().connection();
    run(stop_engine(*harness));
    EXPECT_FALSE(run(harness->connection().attached()));
    EXPECT_TRUE(is_error_code(run(write_engine_frame(*harness, first, Json::object())), "disconnected"));
    EXPECT_TRUE(std::filesystem::exists(core_dir() / "journal.json"));

    connect();
    EXPECT_NE(harness->operations().connection(), first);
    EXPECT_TRUE(is_error_code(run(write_engine_frame(*harness, first, Json::object())), "stale_connection"));
    EXPECT_EQ(scenario.launch_reports().size(), 2u);
}

TEST_F(EngineConnection, StrayErrorOutputNeverEndsTheConnection)
{
    create();
    // Bytes that are not UTF-8, and a lot of them: the drain reads them all, so the engine never blocks on them.
    scenario.on("thread/list", {step::to_stderr("\xff\xfe\x80 not text\n"), step::stderr_flood(4'000'000),
                                step::reply(Json::array())});
    connect();
    ZOLK_ASSERT_OK(request("thread/list"));
    ZOLK_ASSERT_OK(request("thread/list"));
    EXPECT_TRUE(harness->operations().lock()->connection_ready);
}

TEST_F(EngineConnection, AWriteToAnEngineThatEndedIsAnIoError)
{
    create();
    scenario.on("model/list", {step::exit(0)});
    connect();
    auto const generation = harness->operations().connection();
    EXPECT_TRUE(is_error_code(request("model/list"), "disconnected"));
    // The writer stays installed until the engine is stopped; writing to the closed pipe fails instead of
    // ending the program with SIGPIPE.
    Result<void> written;
    for (int i = 0; i < 100; ++i) {
        written = run(write_engine_frame(*harness, generation, Json{{"method", "ping"}}));
        if (!written)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(is_error(written, "io_error", 500, "No se pudo acceder al recurso propio de Zolk."));
}

TEST_F(EngineConnection, StopReleasesWhatTheToolsBoundToTheEngine)
{
    create();
    connect();
    auto tools = std::make_shared<chat_tools::ChatTools>(1);
    auto browser = std::make_shared<browser_tools_mcp::BrowserToolsEndpoint>(2);
    set_attached_chat_tools(*harness, tools);
    set_attached_browser_tools(*harness, browser);
    auto const connection = harness->operations().connection();
    ZOLK_ASSERT_OK(chat_tools::bind_chat_tools(*tools, std::nullopt, connection, std::nullopt));
    ZOLK_ASSERT_OK(browser_tools_mcp::browser_tools_engine_config(*browser, connection));
    run(stop_engine(*harness));
    EXPECT_TRUE(tools->bindings.lock()->empty());
    EXPECT_TRUE(browser->scopes.lock()->empty());
}

}  // namespace
}  // namespace zolk::harness

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "debug_log/debug_log.hpp"
#include "foundation/boot_trace.hpp"
#include "server/error_answer.hpp"
#include "server/json_answer.hpp"
#include "server/server_fixture.hpp"

namespace zolk::server::testing {
namespace {

// A read handler whose answer the test chooses by path: "/api/v2/chats/missing" answers the error answer of a
// missing chat, "/api/v2/boom" a bare 500 not made from an error, "/api/v2/slow" waits 600 ms; anything else 200.
RouteHandler scripted_reads()
{
    return [](RouteContext& context) -> boost::asio::awaitable<Answer> {
        std::string_view const path = request_path(context.request.message.target());
        if (path == "/api/v2/chats/missing")
            co_return api_error_response(not_found("Este chat no existe."));
        if (path == "/api/v2/boom")
            co_return plain_text_answer(http::status::internal_server_error, "boom");
        if (path == "/api/v2/slow") {
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
            timer.expires_after(std::chrono::milliseconds(600));
            co_await timer.async_wait(boost::asio::use_awaitable);
        }
        co_return json_answer(Json{{"ok", true}});
    };
}

RouteHandler answering(http::status status)
{
    return [status](RouteContext&) -> boost::asio::awaitable<Answer> { co_return empty_answer(status); };
}

class RequestTrace : public ServerFixture {
public:
    void SetUp() override
    {
        ServerFixture::SetUp();
        reset_boot_trace_for_testing();
        friction_folder = dir.path() / "friction-home";
        setenv("ZOLK_FRICTION_DIR", friction_folder.c_str(), 1);
        auto& routes = build();
        ASSERT_TRUE(routes.set_handler("/api/v2/{*path}", RouteMethod::Get, scripted_reads(), BodyUse::Standard));
        ASSERT_TRUE(routes.set_handler("/api/bootstrap", RouteMethod::Get, scripted_reads(), BodyUse::Standard));
        ASSERT_TRUE(routes.set_handler("/api/v2/chats/{cid}/events", RouteMethod::Get, scripted_reads(),
                                       BodyUse::Standard));
        ASSERT_TRUE(routes.set_handler("/api/v2/integrations/{id}/logo", RouteMethod::Get,
                                       answering(http::status::bad_gateway), BodyUse::Standard));
        ASSERT_TRUE(routes.set_handler("/api/v2/chats/{cid}/programs", RouteMethod::Post,
                                       answering(http::status::ok), BodyUse::Standard));
        ASSERT_TRUE(routes.set_handler("/h/{token}", RouteMethod::Post, answering(http::status::internal_server_error),
                                       BodyUse::Standard));
        serve();
    }

    void TearDown() override
    {
        ServerFixture::TearDown();
        unsetenv("ZOLK_FRICTION_DIR");
        reset_boot_trace_for_testing();
    }

    HttpReply get(std::string target) { return send(port, api_request("GET", std::move(target))); }

    HttpReply post(std::string target, std::string body)
    {
        HttpRequest http_request = api_request("POST", std::move(target));
        http_request.headers.emplace_back("Content-Type", "application/json");
        http_request.body = std::move(body);
        return send(port, http_request);
    }

    // The daily log's request lines, in order.
    std::vector<Json> request_lines()
    {
        std::vector<Json> lines;
        std::istringstream text(debug_log_text());
        for (std::string line; std::getline(text, line);) {
            Json parsed = Json::parse(line);
            if (parsed["event"] == "request")
                lines.push_back(std::move(parsed));
        }
        return lines;
    }

    std::vector<Json> friction_events()
    {
        std::vector<Json> events;
        std::ifstream journal(friction_folder / "friction.jsonl");
        for (std::string line; std::getline(journal, line);)
            events.push_back(Json::parse(line));
        return events;
    }

    static bool marked(std::string_view phase)
    {
        for (auto const& recorded : boot_trace_phases()) {
            if (recorded.name == phase)
                return true;
        }
        return false;
    }

    std::filesystem::path friction_folder;
};

TEST_F(RequestTrace, EveryApiPostIsLoggedWithoutItsSecretsOrBody)
{
    std::string const secret = "clave-que-no-debe-salir";
    HttpReply const reply = post("/api/v2/no-such-action?token=" + secret, compact_json(Json{{"password", secret}}));
    ASSERT_EQ(reply.status, 503u);

    auto const lines = request_lines();
    ASSERT_EQ(lines.size(), 1u);
    Json const& line = lines[0];
    EXPECT_EQ(line["source"], "core");
    EXPECT_EQ(line["method"], "POST");
    EXPECT_EQ(line["route"], "/api/v2/no-such-action");
    EXPECT_EQ(line["status"], 503);
    EXPECT_EQ(line["code"], "not_available");
    EXPECT_EQ(line["level"], "error");
    EXPECT_TRUE(line["ms"].is_number_unsigned());
    EXPECT_TRUE(line.contains("t"));
    std::string const log = debug_log_text();
    for (std::string const& hidden : {secret, router->state().session_token, router->state().csrf_token})
        EXPECT_EQ(log.find(hidden), std::string::npos) << hidden;
}

TEST_F(RequestTrace, AQuickSuccessfulPostIsLoggedAtInfoButTheInterfacesLogRouteIsNot)
{
    ASSERT_EQ(post("/api/v2/chats/c1/programs", "{}").status, 200u);
    ASSERT_EQ(post("/api/v2/debug-log", R"({"event":"ui.probe","level":"info"})").status, 200u);

    auto const lines = request_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["route"], "/api/v2/chats/c1/programs");
    EXPECT_EQ(lines[0]["status"], 200);
    EXPECT_EQ(lines[0]["level"], "info");
    EXPECT_TRUE(lines[0]["code"].is_null());
}

TEST_F(RequestTrace, QuickSuccessfulReadsAreNotLoggedAndSlowOnesAre)
{
    ASSERT_EQ(get("/api/v2/chats").status, 200u);
    EXPECT_TRUE(request_lines().empty());

    ASSERT_EQ(get("/api/v2/slow").status, 200u);
    auto const lines = request_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["route"], "/api/v2/slow");
    EXPECT_EQ(lines[0]["level"], "info");
    EXPECT_GE(lines[0]["ms"].get<std::uint64_t>(), 600u);
    EXPECT_TRUE(lines[0]["code"].is_null());
}

TEST_F(RequestTrace, AGuardRefusalOfASendIsLoggedAndRecordedAsARefusedSend)
{
    HttpRequest unproven = request("POST", "/api/v2/chats/c1/send",
                                   {{"Cookie", "zolk_session=" + router->state().session_token},
                                    {"Origin", origin()},
                                    {"Content-Type", "application/json"}});
    unproven.body = R"({"text":"hola"})";
    ASSERT_EQ(send(port, unproven).status, 403u);

    auto const lines = request_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["status"], 403);
    EXPECT_EQ(lines[0]["code"], "csrf_denied");
    EXPECT_EQ(lines[0]["level"], "warn");
    auto const events = friction_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["kind"], "send.refused");
    EXPECT_EQ(events[0]["route"], "/api/v2/chats/c1/send");
    EXPECT_EQ(events[0]["status"], 403);
    EXPECT_EQ(events[0]["code"], "csrf_denied");
}

TEST_F(RequestTrace, ServerErrorsAreRecordedAsFrictionExceptOnLogos)
{
    ASSERT_EQ(get("/api/v2/boom").status, 500u);
    ASSERT_EQ(get("/api/v2/integrations/gmail/logo").status, 502u);

    auto const lines = request_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["level"], "error");
    EXPECT_TRUE(lines[0]["code"].is_null());
    EXPECT_EQ(lines[1]["route"], "/api/v2/integrations/gmail/logo");
    EXPECT_EQ(lines[1]["level"], "error");
    auto const events = friction_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["kind"], "core.error");
    EXPECT_EQ(events[0]["route"], "/api/v2/boom");
    EXPECT_EQ(events[0]["status"], 500);
    EXPECT_TRUE(events[0]["code"].is_null());
}

TEST_F(RequestTrace, EventStreamsInterfaceFilesAndHooksAreNeverTraced)
{
    ASSERT_EQ(get("/api/v2/chats/c1/events").status, 200u);
    ASSERT_EQ(send(port, request("GET", "/")).status, 200u);
    ASSERT_EQ(send(port, request("GET", "/missing.js")).status, 404u);
    HttpRequest hook = request("POST", "/h/abc");
    hook.body = "{}";
    ASSERT_EQ(send(port, hook).status, 500u);
    ASSERT_EQ(post("/api/v2/friction", R"({"kind":"ui.error"})").status, 200u);

    EXPECT_TRUE(request_lines().empty());
    auto const events = friction_events();
    ASSERT_EQ(events.size(), 1u);  // the interface's own, not a trace event
    EXPECT_EQ(events[0]["kind"], "ui.error");
    EXPECT_FALSE(marked("first_chat"));
}

TEST_F(RequestTrace, TheInterfacesFirstStepsMarkTheBootTraceAndTheFirstChatReadFinishesIt)
{
    ASSERT_EQ(send(port, request("GET", "/api/bootstrap")).status, 200u);
    EXPECT_TRUE(marked("interface_asks"));
    EXPECT_TRUE(marked("first_state"));

    // A failed chat read marks the phase without finishing the trace.
    ASSERT_EQ(get("/api/v2/chats/missing").status, 404u);
    ASSERT_TRUE(marked("first_chat"));
    std::int64_t first_chat_at = -1;
    for (auto const& recorded : boot_trace_phases()) {
        if (recorded.name == "first_chat")
            first_chat_at = recorded.at_ms;
    }
    EXPECT_EQ(debug_log_text().find(R"("event":"boot")"), std::string::npos);

    // The first successful one finishes it: one boot line, keeping the earlier time of the phase.
    ASSERT_EQ(get("/api/v2/chats/c2").status, 200u);
    ASSERT_EQ(get("/api/v2/chats/c3").status, 200u);
    Json boot;
    int boot_lines = 0;
    std::istringstream text(debug_log_text());
    for (std::string line; std::getline(text, line);) {
        Json parsed = Json::parse(line);
        if (parsed["event"] == "boot") {
            boot = parsed;
            ++boot_lines;
        }
    }
    ASSERT_EQ(boot_lines, 1);
    EXPECT_EQ(boot["source"], "core");
    EXPECT_EQ(boot["level"], "info");
    EXPECT_EQ(boot["phases"]["first_chat"], boot["loaded_ms"].get<std::int64_t>() + first_chat_at);
    EXPECT_TRUE(boot["phases"].contains("interface_asks"));
    EXPECT_TRUE(boot["phases"].contains("first_state"));

    // Nothing is marked once the trace is finished.
    boot_trace_mark("late_phase");
    EXPECT_FALSE(marked("late_phase"));
}

TEST_F(RequestTrace, AReadOfAChatWithAnEmptyIdStillCountsAsAChatRead)
{
    ASSERT_EQ(get("/api/v2/chats/").status, 200u);
    EXPECT_TRUE(marked("first_chat"));
    EXPECT_NE(debug_log_text().find(R"("event":"boot")"), std::string::npos);
}

}  // namespace
}  // namespace zolk::server::testing

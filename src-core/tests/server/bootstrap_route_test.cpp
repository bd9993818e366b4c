// The interface's first request over a real socket: the bootstrap read carries the session cookie and the CSRF
// token that every later request shows. What the start state holds is the service's
// (tests/service/routes/start_routes_test.cpp).
#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "harness/connection/engine_stop.hpp"
#include "server/local_guard.hpp"
#include "server/server_fixture.hpp"

namespace zolk::server::testing {
namespace {

namespace step = zolk::testing::fake_step;

Json body_of(HttpReply const& reply)
{
    auto parsed = parse_json(reply.body);
    EXPECT_TRUE(parsed.has_value()) << reply.body;
    return parsed ? *parsed : Json();
}

class BootstrapRoute : public ServerFixture {
public:
    void SetUp() override
    {
        ServerFixture::SetUp();
        scenario.on("account/read", {step::reply(Json{{"account", nullptr}})});
        scenario.write();
    }

    void TearDown() override
    {
        ServerFixture::TearDown();
        if (harness)
            run(harness::stop_engine(*harness));
    }

    // The interface's first request: no cookie, no origin, no token.
    HttpReply first_request() { return send(port, request("GET", "/api/bootstrap")); }
};

TEST_F(BootstrapRoute, TheFirstReadCarriesTheSessionThatLaterReadsAndWritesUse)
{
    serve();
    HttpReply const reply = first_request();
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(reply.header("content-type"), "application/json");
    std::string const cookie = reply.header("set-cookie");
    EXPECT_EQ(cookie, session_cookie(router->state()));

    Json const answer = body_of(reply);
    EXPECT_EQ(answer["csrf"], router->state().csrf_token);
    EXPECT_EQ(answer["debug_log"], true);
    EXPECT_EQ(answer["voice_feature"], false);
    EXPECT_TRUE(answer["friction"].is_boolean());
    // The service's start state, passed on as it is.
    EXPECT_TRUE(answer["profile_id"].is_string());
    EXPECT_EQ(answer["principal_chat_state"], "awaiting_onboarding");
    EXPECT_EQ(answer["codex"]["state"], "disconnected");
    EXPECT_EQ(answer["chats"], Json::array());
    EXPECT_EQ(answer["attachment_capabilities"],
              (Json{{"native_images", true}, {"native_video", false}, {"upload", true}}));

    // What the browser sends back: the cookie's own pair, and the token in the write header.
    std::string const pair = cookie.substr(0, cookie.find(';'));
    auto const state = send(port, request("GET", "/api/v2/state", {{"Cookie", pair}}));
    ASSERT_EQ(state.status, 200u) << state.body;
    EXPECT_FALSE(state.has_header("set-cookie"));
    Json const refreshed = body_of(state);
    EXPECT_EQ(refreshed["profile_id"], answer["profile_id"]);
    for (auto const* added : {"csrf", "debug_log", "friction", "voice_feature"})
        EXPECT_FALSE(refreshed.contains(added)) << added;

    HttpRequest write = request("POST", "/api/v2/nothing",
                                {{"Cookie", pair},
                                 {"Origin", origin()},
                                 {"Content-Type", "application/json"},
                                 {std::string(kCsrfHeader), answer["csrf"].get<std::string>()}});
    write.body = "{}";
    auto const written = send(port, write);
    EXPECT_NE(written.status, 403u) << written.body;
}

TEST_F(BootstrapRoute, EveryReadOfOneRunAnswersTheSameToken)
{
    serve();
    Json const first = body_of(first_request());
    Json const second = body_of(first_request());
    EXPECT_EQ(first["csrf"], second["csrf"]);
    EXPECT_EQ(first["csrf"], router->state().csrf_token);
}

}  // namespace
}  // namespace zolk::server::testing

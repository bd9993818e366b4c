#include <gtest/gtest.h>

#include "server/route_table.hpp"
#include "server/server_fixture.hpp"

namespace zolk::server::testing {
namespace {

TEST(RouteTable, HoldsTheRoutesInOrderWithTheirLimits)
{
    auto const rows = api_route_table();
    ASSERT_EQ(rows.size(), 33u);
    EXPECT_EQ(rows.front().pattern, "/complementos/return");
    EXPECT_EQ(rows.back().pattern, "/api/v2/{*path}");

    auto const limit_of = [&](std::string_view pattern) {
        for (auto const& row : rows) {
            if (row.pattern == pattern)
                return row.body_limit;
        }
        ADD_FAILURE() << pattern << " is not in the table";
        return std::optional<std::uint64_t>(0);
    };
    EXPECT_EQ(limit_of("/api/v2/attachments/upload"), std::nullopt);
    EXPECT_EQ(limit_of("/h/{token}"), std::nullopt);
    EXPECT_EQ(limit_of("/api/v2/attachments"), 36'700'160u);
    EXPECT_EQ(limit_of("/api/v2/attachments/annotation"), 36'700'160u);
    EXPECT_EQ(limit_of("/api/v2/dictation/transcribe"), 16'777'216u);
    EXPECT_EQ(limit_of("/api/v2/voice/choose"), 2'097'152u);
    EXPECT_EQ(limit_of("/api/v2/voice/speak"), 128'000u);
    EXPECT_EQ(limit_of("/api/v2/{*path}"), 128'000u);
}

TEST(RouteTable, ConcreteRoutesWinOverTheCatchAll)
{
    auto const rows = api_route_table();
    struct Case {
        std::string path;
        std::string pattern;  // empty: no route takes the path
        std::vector<std::pair<std::string, std::string>> params;
    };
    for (auto const& c : std::initializer_list<Case>{
             {"/api/v2/voice/usage", "/api/v2/voice/usage", {}},
             {"/api/v2/chats/c1/events", "/api/v2/chats/{cid}/events", {{"cid", "c1"}}},
             {"/api/v2/chats/c1/media/m2/thumb", "/api/v2/chats/{cid}/media/{id}/{mode}",
              {{"cid", "c1"}, {"id", "m2"}, {"mode", "thumb"}}},
             {"/api/v2/attachments/upload", "/api/v2/attachments/upload", {}},
             {"/api/v2/attachments/a%20b/preview", "/api/v2/attachments/{id}/preview", {{"id", "a%20b"}}},
             {"/api/v2/chats//events", "/api/v2/{*path}", {{"path", "chats//events"}}},
             {"/api/v2/chats/c1/events/", "/api/v2/{*path}", {{"path", "chats/c1/events/"}}},
             {"/api/v2/voice", "/api/v2/voice", {}},
             {"/api/v2/voice/", "/api/v2/{*path}", {{"path", "voice/"}}},
             {"/api/v2/x", "/api/v2/{*path}", {{"path", "x"}}},
             {"/api/v2/", "", {}},
             {"/api/v2", "", {}},
             {"/api/bootstrap", "/api/bootstrap", {}},
             {"/h/tok", "/h/{token}", {{"token", "tok"}}},
             {"/h/", "", {}},
             {"/h/a/b", "", {}},
             {"/", "", {}},
             {"/index.html", "", {}},
         }) {
        auto const match = match_route(rows, c.path);
        if (c.pattern.empty()) {
            EXPECT_FALSE(match.has_value()) << c.path;
            continue;
        }
        ASSERT_TRUE(match.has_value()) << c.path;
        EXPECT_EQ(rows[match->row].pattern, c.pattern) << c.path;
        std::vector<std::pair<std::string, std::string>> params;
        for (auto const& [name, value] : match->params)
            params.emplace_back(name, value);
        EXPECT_EQ(params, c.params) << c.path;
    }
}

class Routes : public ServerFixture {};

TEST_F(Routes, AMethodTheConcreteRouteDoesNotListIsAnswered405)
{
    build();
    ASSERT_TRUE(router->set_handler("/api/v2/{*path}", RouteMethod::Post, body_size_handler(), BodyUse::Standard));
    serve();

    struct Case {
        std::string method;
        std::string target;
        std::string allow;
    };
    for (auto const& c : std::initializer_list<Case>{
             {"POST", "/api/v2/voice/usage", "GET,HEAD"},
             {"GET", "/api/v2/voice/speak", "POST"},
             {"DELETE", "/api/v2/chats/c1/programs", "GET,HEAD,POST"},
             {"PUT", "/api/v2/anything", "GET,HEAD,POST"},
         }) {
        auto http_request = api_request(c.method, c.target);
        http_request.body = "{}";
        auto const reply = send(port, http_request);
        EXPECT_EQ(reply.status, 405u) << c.method << " " << c.target;
        EXPECT_EQ(reply.header("allow"), c.allow) << c.method << " " << c.target;
        // The answer passed the guard on its way out.
        EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
    }
}

TEST_F(Routes, ARouteWhoseHandlerIsNotInstalledAnswersLikeAPathNoRouteTakes)
{
    serve();
    // GET goes to the interface files (nothing there), POST is a method those files do not take.
    auto const read = send(port, api_request("GET", "/api/v2/voice/usage"));
    EXPECT_EQ(read.status, 404u);
    EXPECT_EQ(read.body, "");
    auto write = api_request("POST", "/api/v2/voice/speak");
    write.body = R"({"text":"hola"})";
    auto const written = send(port, write);
    EXPECT_EQ(written.status, 405u);
    EXPECT_EQ(written.header("allow"), "GET,HEAD");
}

TEST_F(Routes, BodiesAreHeldToTheLimitOfTheirRoute)
{
    build();
    for (auto const* pattern : {"/api/v2/attachments", "/api/v2/dictation/transcribe", "/api/v2/voice/choose",
                                "/api/v2/voice/speak", "/api/v2/attachments/upload", "/api/v2/chats/{cid}/programs"})
        ASSERT_TRUE(router->set_handler(pattern, RouteMethod::Post, body_size_handler(), BodyUse::Standard));
    serve();

    struct Case {
        std::string target;
        std::uint64_t size;
        unsigned status;
    };
    for (auto const& c : std::initializer_list<Case>{
             {"/api/v2/voice/speak", 128'000, 200},
             {"/api/v2/voice/speak", 128'001, 413},
             {"/api/v2/chats/c1/programs", 128'001, 413},
             {"/api/v2/voice/choose", 2'097'152, 200},
             {"/api/v2/voice/choose", 2'097'153, 413},
             {"/api/v2/dictation/transcribe", 16'777'217, 413},
             {"/api/v2/attachments", 36'700'160, 200},
             {"/api/v2/attachments", 36'700'161, 413},
             {"/api/v2/attachments/upload", 36'700'161, 200},
         }) {
        auto http_request = api_request("POST", c.target);
        std::string raw;
        if (c.status == 200) {
            http_request.body = std::string(c.size, 'x');
            raw = request_text(http_request);
        } else {
            // Refused on the declared length, before a byte of the body is read: only the head is sent.
            http_request.headers.emplace_back("Content-Length", std::to_string(c.size));
            raw = request_text(http_request);
        }
        auto const reply = exchange_raw(port, raw);
        EXPECT_EQ(reply.status, c.status) << c.target << " " << c.size;
        if (c.status == 200) {
            EXPECT_EQ(reply.body, std::to_string(c.size)) << c.target;
        }
    }
}

TEST_F(Routes, AChunkedBodyIsCutWhereItPassesTheLimit)
{
    build();
    ASSERT_TRUE(router->set_handler("/api/v2/{*path}", RouteMethod::Post, body_size_handler(), BodyUse::Standard));
    serve();

    auto chunked = [&](std::uint64_t size) {
        auto http_request = api_request("POST", "/api/v2/notes");
        http_request.headers.emplace_back("Transfer-Encoding", "chunked");
        std::string raw = request_text(http_request);
        std::string const chunk(1000, 'y');
        for (std::uint64_t sent = 0; sent < size; sent += 1000) {
            std::uint64_t const piece = std::min<std::uint64_t>(1000, size - sent);
            char hex[32];
            std::snprintf(hex, sizeof hex, "%llx\r\n", static_cast<unsigned long long>(piece));
            raw += hex;
            raw.append(chunk, 0, piece);
            raw += "\r\n";
        }
        raw += "0\r\n\r\n";
        return exchange_raw(port, raw);
    };
    auto const within = chunked(128'000);
    EXPECT_EQ(within.status, 200u);
    EXPECT_EQ(within.body, "128000");
    EXPECT_EQ(chunked(128'001).status, 413u);
}

TEST_F(Routes, AHandlerWithItsOwnReaderGetsTheBodyPastTheRouteLayer)
{
    build();
    // As the inbound hook route does: no route limit, a ceiling of its own.
    auto own_reader = [](RouteContext& context) -> boost::asio::awaitable<Answer> {
        auto const outcome = co_await context.request.body.read(std::uint64_t{1'048'576});
        if (outcome == RequestBody::Outcome::TooLarge)
            co_return plain_text_answer(http::status::payload_too_large, "hook ceiling");
        Answer answer = empty_answer(http::status::ok);
        answer.message.body() = std::to_string(context.request.message.body().size()) + " " +
                                std::string(context.param("token"));
        co_return answer;
    };
    ASSERT_TRUE(router->set_handler("/h/{token}", RouteMethod::Post, own_reader, BodyUse::Own));
    serve();

    auto small = request("POST", "/h/t0k");
    small.body = std::string(1'048'576, 'z');
    auto const accepted = send(port, small);
    EXPECT_EQ(accepted.status, 200u);
    EXPECT_EQ(accepted.body, "1048576 t0k");

    auto large = request("POST", "/h/t0k");
    large.body = std::string(1'048'577, 'z');
    auto const refused = send(port, large);
    EXPECT_EQ(refused.status, 413u);
    EXPECT_EQ(refused.body, "hook ceiling");
}

TEST_F(Routes, HeadOfAGetRouteAnswersItsHeadersWithoutTheBody)
{
    build();
    ASSERT_TRUE(router->set_handler("/api/v2/{*path}", RouteMethod::Get, body_size_handler(), BodyUse::Standard));
    serve();
    auto const reply = send(port, api_request("HEAD", "/api/v2/chats"));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("content-length"), "1");
    EXPECT_EQ(reply.body, "");
}

}  // namespace
}  // namespace zolk::server::testing

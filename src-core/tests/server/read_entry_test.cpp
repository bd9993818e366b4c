// The GET side of the local API over a real socket: the query decoded and the path handed to the service's reads,
// whose answers go out as JSON or in the API's error form. Which path answers what is the service's
// (tests/service/routes/read_routes_test.cpp).

#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "harness/connection/engine_stop.hpp"
#include "server/server_fixture.hpp"

namespace zolk::server::testing {
namespace {

Json body_of(HttpReply const& reply)
{
    auto parsed = parse_json(reply.body);
    EXPECT_TRUE(parsed.has_value()) << reply.body;
    return parsed ? *parsed : Json();
}

class ReadEntry : public ServerFixture {
public:
    void TearDown() override
    {
        ServerFixture::TearDown();
        if (harness)
            run(harness::stop_engine(*harness));
    }

    HttpReply get(std::string target) { return send(port, api_request("GET", std::move(target))); }

    void store_turns(std::string const& chat, int count)
    {
        service::testing::store_answered_turns(*service, chat, "t1", count);
    }

    static std::vector<std::string> turn_ids(Json const& page) { return service::testing::page_turn_ids(page); }
};

struct FormCase {
    std::string target;
    unsigned status;
    std::string body;  // the whole answer body; empty: a value, not checked here
};

void PrintTo(FormCase const& c, std::ostream* out)
{
    *out << c.target;
}

class GetAnswers : public ReadEntry, public ::testing::WithParamInterface<FormCase> {
public:
    void SetUp() override
    {
        ReadEntry::SetUp();
        serve();
    }
};

TEST_P(GetAnswers, GoOutAsJsonOrInTheErrorForm)
{
    FormCase const& c = GetParam();
    HttpReply const reply = get(c.target);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.header("content-type"), "application/json");
    Json const body = body_of(reply);
    if (c.body.empty()) {
        EXPECT_FALSE(body.contains("code")) << reply.body;
        return;
    }
    // The error form lists "code" before "error".
    EXPECT_EQ(reply.body, c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GetAnswers,
    ::testing::Values(
        FormCase{"/api/v2/nothing", 404, R"({"code":"not_found","error":"Ruta desconocida."})"},
        FormCase{"/api/v2/boot", 503,
                 R"({"code":"not_available","error":"Esta acción todavía no está implementada."})"},
        FormCase{"/api/v2/usage?from=x", 409,
                 R"({"code":"invalid_input","error":")" + std::string(kGenericErrorMessage) + R"("})"},
        FormCase{"/api/v2/chats/missing", 404, R"({"code":"not_found","error":"Este chat no existe."})"},
        FormCase{"/api/v2/update", 200, ""}));

TEST_F(ReadEntry, AnUnknownReadIsNeverHandedToThePostSide)
{
    serve();
    // The POST side answers a path it does not know as not yet built; the GET side knows it is no path at all.
    auto const read = get("/api/v2/chats/c1/send");
    EXPECT_EQ(read.status, 404u);
    EXPECT_EQ(body_of(read)["code"], "not_found");
}

TEST_F(ReadEntry, TheQueryIsDecodedBeforeTheReadSeesIt)
{
    serve();
    store_turns("c1", 20);
    // A later pair replaces an earlier one of the same name; escapes are decoded in names and values.
    EXPECT_EQ(turn_ids(body_of(get("/api/v2/chats/c1?turns=9&turns=2"))),
              (std::vector<std::string>{"turn-018", "turn-019"}));
    EXPECT_EQ(turn_ids(body_of(get("/api/v2/chats/c1?turns=2&before=turn%2D005"))),
              (std::vector<std::string>{"turn-003", "turn-004"}));
    EXPECT_EQ(turn_ids(body_of(get("/api/v2/chats/c1?turns=2&be%66ore=turn-005"))),
              (std::vector<std::string>{"turn-003", "turn-004"}));
}

TEST_F(ReadEntry, AHeadReadGetsTheHeadOfTheGetAnswer)
{
    serve();
    auto const full = get("/api/v2/update");
    auto head_request = api_request("HEAD", "/api/v2/update");  // not a GET: the guard wants the write proof
    auto const head = send(port, head_request);
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.header("content-type"), "application/json");
    EXPECT_EQ(head.header("content-length"), std::to_string(full.body.size()));

    auto const missing = send(port, api_request("HEAD", "/api/v2/nothing"));
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.body, "");
}

}  // namespace
}  // namespace zolk::server::testing

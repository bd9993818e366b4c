// The POST side of the local API over a real socket: the JSON content type, the body ceiling of the path's row, the
// parse of the body, and the hand-over to the service's actions (tests/service/routes/action_entry_test.cpp says
// what they answer).
#include <gtest/gtest.h>

#include "server/post_entry.hpp"
#include "server/server_fixture.hpp"

namespace zolk::server::testing {
namespace {

constexpr std::string_view kJsonRequired = "Se requiere una solicitud JSON.";
constexpr std::string_view kTooLarge = "Solicitud demasiado grande.";
constexpr std::string_view kInvalidJson = "Solicitud JSON inválida.";
constexpr std::string_view kNotBuilt = "Esta acción todavía no está implementada.";

// `text` followed by spaces up to `size` bytes: still one JSON value, of exactly that size.
std::string padded(std::string text, std::size_t size)
{
    text.resize(size, ' ');
    return text;
}

class PostEntry : public ServerFixture {
public:
    // A POST with the whole write proof, the body and the content type (none when empty).
    HttpReply post(std::string target, std::optional<std::string> body,
                   std::string content_type = "application/json")
    {
        HttpRequest http_request = api_request("POST", std::move(target));
        if (!content_type.empty())
            http_request.headers.emplace_back("Content-Type", std::move(content_type));
        http_request.body = std::move(body);
        return send(port, http_request);
    }

    static std::string error_body(std::string_view code, std::string_view message)
    {
        return compact_json(Json{{"code", code}, {"error", message}});
    }
};

// ---- Content type, ceilings and JSON. ----

struct BodyCase {
    std::string name;
    std::string target;
    std::string content_type;  // empty: no header
    std::optional<std::string> body;
    unsigned status;
    std::string code;
    std::string message;
};

void PrintTo(BodyCase const& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<BodyCase> body_cases()
{
    std::string const window = R"({"action":"minimize"})";
    std::string const send = "/api/v2/chats/c1/send";
    std::string const unavailable(kGenericErrorMessage);
    return {
        {"NoContentTypeWithAnEmptyBody", send, "", "", 400, "invalid_input", std::string(kJsonRequired)},
        {"NoContentTypeAndNoBody", send, "", std::nullopt, 400, "invalid_input", std::string(kJsonRequired)},
        {"JsonWithACharset", "/api/v2/window", "application/json; charset=utf-8", window, 400, "invalid_input",
         std::string(kJsonRequired)},
        {"JsonInOtherLetterCase", "/api/v2/window", "Application/JSON", window, 400, "invalid_input",
         std::string(kJsonRequired)},
        {"PlainText", "/api/v2/window", "text/plain", window, 400, "invalid_input", std::string(kJsonRequired)},
        {"EmptyBody", send, "application/json", "", 400, "invalid_input", std::string(kInvalidJson)},
        {"TextAfterTheValue", send, "application/json", "{} x", 400, "invalid_input", std::string(kInvalidJson)},
        {"NotJson", send, "application/json", "{\"text\":", 400, "invalid_input", std::string(kInvalidJson)},
        {"BodyOfExactlyTheCeilingIsRead", "/api/v2/window", "application/json", padded(window, 128'000), 409,
         "window_unavailable", unavailable},
        {"BodyOneByteOverTheCeiling", "/api/v2/window", "application/json", padded(window, 128'001), 400,
         "invalid_input", std::string(kTooLarge)},
        {"SendOneByteOverTheCeiling", send, "application/json", padded("{}", 128'001), 400, "invalid_input",
         std::string(kTooLarge)},
        {"ProgramsPathOneByteOverTheCeiling", "/api/v2/chats/c1/programs", "application/json",
         padded("{}", 128'001), 400, "invalid_input", std::string(kTooLarge)},
        {"ImportsOneByteOverTheirCeiling", "/api/v2/imports/start", "application/json",
         padded("{}", 2'097'153), 400, "invalid_input", std::string(kTooLarge)},
    };
}

class PostEntryBodies : public PostEntry, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(PostEntryBodies, RefusesWhatIsNotOneJsonValueWithinThePathsCeiling)
{
    serve_with_window(nullptr);
    BodyCase const& c = GetParam();
    HttpReply const reply = post(c.target, c.body, c.content_type);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, error_body(c.code, c.message));
}

INSTANTIATE_TEST_SUITE_P(Cases, PostEntryBodies, ::testing::ValuesIn(body_cases()),
                         [](auto const& info) { return info.param.name; });

TEST_F(PostEntry, PathsWithLargerCeilingsReadBodiesBeyondTheDefault)
{
    serve_with_window(nullptr);
    for (std::string const target :
         {"/api/v2/credentials", "/api/v2/memory/user", "/api/v2/imports/start", "/api/v2/attachments",
          "/api/v2/attachments/annotation"}) {
        HttpReply const reply = post(target, padded("{}", 128'001));
        EXPECT_NE(reply.status, 0u) << target;
        EXPECT_EQ(reply.body.find(kTooLarge), std::string::npos) << target << ": " << reply.body;
        EXPECT_EQ(reply.body.find(kJsonRequired), std::string::npos) << target;
    }
}

// ---- Paths handed on. ----

TEST_F(PostEntry, APathNoActionOrRouteTakesAnswersThatItIsNotBuilt)
{
    serve_with_window(nullptr);
    HttpReply const reply = post("/api/v2/no-such-action", "{}");
    EXPECT_EQ(reply.status, 503u);
    EXPECT_EQ(reply.body, error_body("not_available", kNotBuilt));
    EXPECT_EQ(reply.header("content-type"), "application/json");
}

}  // namespace
}  // namespace zolk::server::testing

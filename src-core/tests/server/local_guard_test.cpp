#include <gtest/gtest.h>

#include "server/local_guard.hpp"
#include "server/server_fixture.hpp"

namespace zolk::server::testing {
namespace {

std::string const kPolicyWithoutViewer =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "media-src 'self' blob:; connect-src 'self'; frame-src 'none'; object-src 'none'; base-uri 'none'; "
    "frame-ancestors 'none'";

// One request to the guard, described by what it carries; "$host", "$origin", "$session" and "$csrf" stand for this
// server's values.
struct GuardCase {
    std::string name;
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // Host is added as "$host" unless listed
    std::optional<std::string> source_address;
    unsigned status;
    std::string code;  // empty for a request that passes
    std::string message;
};

void PrintTo(GuardCase const& c, std::ostream* out)
{
    *out << c.name;
}

constexpr std::string_view kHostDenied = "Origen local no autorizado.";
constexpr std::string_view kOriginDenied = "Origen no autorizado.";
constexpr std::string_view kWebPage = "Una página web no escribe en un mod.";
constexpr std::string_view kSessionExpired = "Recupera la sesión local; la acción no se repitió.";
constexpr std::string_view kCsrfDenied = "La acción requiere la sesión vigente de Zolk.";

GuardCase passes(std::string name, std::string method, std::string target,
                 std::vector<std::pair<std::string, std::string>> headers, unsigned status = 200)
{
    return GuardCase{std::move(name), std::move(method), std::move(target), std::move(headers), std::nullopt, status,
                     "", ""};
}

GuardCase refused(std::string name, std::string method, std::string target,
                  std::vector<std::pair<std::string, std::string>> headers, std::string code, std::string_view message)
{
    return GuardCase{std::move(name), std::move(method), std::move(target), std::move(headers), std::nullopt, 403,
                     std::move(code), std::string(message)};
}

std::vector<GuardCase> guard_cases()
{
    using H = std::vector<std::pair<std::string, std::string>>;
    H const session{{"Cookie", "zolk_session=$session"}};
    H const write_proof{{"Cookie", "zolk_session=$session"}, {"Origin", "$origin"}, {"x-zolk-csrf", "$csrf"}};
    std::vector<GuardCase> cases{
        passes("InterfacePageFromItsOwnHost", "GET", "/", {}),
        refused("HostNamingLocalhost", "GET", "/", {{"Host", "localhost:$port"}}, "host_denied", kHostDenied),
        refused("HostWithoutPort", "GET", "/", {{"Host", "127.0.0.1"}}, "host_denied", kHostDenied),
        refused("NoHost", "GET", "/", {{"Host", ""}}, "host_denied", kHostDenied),
        refused("HostThatIsNotText", "GET", "/", {{"Host", "127.0.0.1:$port\xff"}}, "host_denied", kHostDenied),
        passes("SameOriginReadWithoutOrigin", "GET", "/api/v2/chats", session),
        refused("SandboxedFrameOriginOnAPage", "GET", "/", {{"Origin", "null"}}, "origin_denied", kOriginDenied),
        refused("SandboxedFrameOriginOnTheApi", "GET", "/api/v2/chats", {{"Origin", "null"}, session[0]},
                "origin_denied", kOriginDenied),
        refused("ForeignOrigin", "GET", "/api/bootstrap", {{"Origin", "http://evil.example"}}, "origin_denied",
                kOriginDenied),
        refused("OwnOriginOverHttps", "GET", "/", {{"Origin", "https://$host"}}, "origin_denied", kOriginDenied),
        passes("OriginThatIsNotTextCountsAsAbsentOnReads", "GET", "/", {{"Origin", "http://$host\x80"}}),
        refused("OriginThatIsNotTextFailsTheWriteProof", "POST", "/api/v2/chats",
                {write_proof[0], {"Origin", "$origin\x80"}, write_proof[2]}, "csrf_denied", kCsrfDenied),
        passes("OriginThatIsNotTextIsNoWebPageForModState", "POST", "/api/v2/mod-state/m1",
               {{"Origin", "$origin\x80"}}),
        refused("CrossSiteFetch", "GET", "/", {{"sec-fetch-site", "cross-site"}}, "origin_denied", kOriginDenied),
        passes("CrossSiteInOtherLetterCase", "GET", "/", {{"sec-fetch-site", "Cross-Site"}}),
        passes("CrossSiteReturnFromSignIn", "GET", "/complementos/return", {{"sec-fetch-site", "cross-site"}}),
        refused("CrossSitePostToTheReturnPath", "POST", "/complementos/return", {{"sec-fetch-site", "cross-site"}},
                "origin_denied", kOriginDenied),
        refused("ModStateWriteWithFetchModeOnly", "POST", "/api/v2/mod-state/m1", {{"sec-fetch-mode", "cors"}},
                "origin_denied", kWebPage),
        refused("ModStateWriteWithFetchSite", "POST", "/api/v2/mod-state/m1", {{"sec-fetch-site", "same-origin"}},
                "origin_denied", kWebPage),
        refused("ModStateWriteWithOwnOrigin", "POST", "/api/v2/mod-state/m1", {{"Origin", "$origin"}},
                "origin_denied", kWebPage),
        passes("ModStateWriteFromAPlainLocalClient", "POST", "/api/v2/mod-state/m1", {}),
        refused("ModStatePutGoesThroughTheSession", "PUT", "/api/v2/mod-state/m1", {}, "session_expired",
                kSessionExpired),
        refused("ApiReadWithoutCookie", "GET", "/api/v2/chats", {}, "session_expired", kSessionExpired),
        passes("SessionAmongOtherCookies", "GET", "/api/v2/chats",
               {{"Cookie", "theme=dark;  zolk_session=$session ;other=1"}}),
        refused("SessionValueOneLonger", "GET", "/api/v2/chats", {{"Cookie", "zolk_session=$session0"}},
                "session_expired", kSessionExpired),
        refused("SessionValueOneShorter", "GET", "/api/v2/chats", {{"Cookie", "zolk_session=$session-1"}},
                "session_expired", kSessionExpired),
        refused("SessionOnlyInASecondCookieHeader", "GET", "/api/v2/chats",
                {{"Cookie", "theme=dark"}, {"Cookie", "zolk_session=$session"}}, "session_expired", kSessionExpired),
        refused("HeadWithoutCsrfToken", "HEAD", "/api/v2/chats", session, "csrf_denied", kCsrfDenied),
        refused("PostWithoutOrigin", "POST", "/api/v2/chats",
                {write_proof[0], write_proof[2]}, "csrf_denied", kCsrfDenied),
        refused("PostWithAnotherToken", "POST", "/api/v2/chats",
                {write_proof[0], write_proof[1], {"x-zolk-csrf", "00000000-0000-4000-8000-000000000000"}},
                "csrf_denied", kCsrfDenied),
        refused("PostWithoutCookie", "POST", "/api/v2/chats", {write_proof[1], write_proof[2]}, "session_expired",
                kSessionExpired),
        passes("PostWithTheWholeProof", "POST", "/api/v2/chats", write_proof),
        passes("BootstrapWithoutCookie", "GET", "/api/bootstrap", {}),
        refused("PostToBootstrapNeedsTheSession", "POST", "/api/bootstrap", {}, "session_expired", kSessionExpired),
        refused("BootstrapWithADoubledSlash", "GET", "/api//bootstrap", {}, "session_expired", kSessionExpired),
        refused("BootstrapWithAPercentEscape", "GET", "/api/%62ootstrap", {}, "session_expired", kSessionExpired),
        passes("BootstrapInCapitalsIsAnInterfacePath", "GET", "/API/bootstrap", {}, 404),
        passes("HookPostNeedsNoSession", "POST", "/h/abc", {}),
        refused("ApiPathOutsideTheRoutesStillNeedsTheSession", "GET", "/api/other", {}, "session_expired",
                kSessionExpired),
        passes("ApiPathOutsideTheRoutesFallsToTheInterfaceFiles", "GET", "/api/other", session, 404),
    };
    GuardCase from_second_loopback =
        passes("ModStateWriteFromAnotherLoopbackAddress", "POST", "/api/v2/mod-state/m1", {});
    from_second_loopback.source_address = "127.0.0.2";
    cases.push_back(std::move(from_second_loopback));
    return cases;
}

std::string substitute(std::string text, ServerFixture const& server)
{
    auto replace = [&](std::string_view key, std::string const& value) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    };
    replace("$session", server.router->state().session_token);
    replace("$csrf", server.router->state().csrf_token);
    replace("$origin", server.origin());
    replace("$host", server.host());
    replace("$port", std::to_string(server.port));
    return text;
}

class LocalGuard : public ServerFixture, public ::testing::WithParamInterface<GuardCase> {
public:
    void SetUp() override
    {
        ServerFixture::SetUp();
        auto& routes = build();
        for (auto const& [pattern, method] : std::initializer_list<std::pair<std::string_view, RouteMethod>>{
                 {"/api/v2/{*path}", RouteMethod::Get},
                 {"/api/v2/{*path}", RouteMethod::Post},
                 {"/api/bootstrap", RouteMethod::Get},
                 {"/api/v2/mod-state/{id}", RouteMethod::Post},
                 {"/complementos/return", RouteMethod::Get},
                 {"/h/{token}", RouteMethod::Post}})
            ASSERT_TRUE(routes.set_handler(pattern, method, body_size_handler(), BodyUse::Standard)) << pattern;
        serve();
    }
};

TEST_P(LocalGuard, LetsThroughOrRefusesAsItsChecksSay)
{
    GuardCase const& c = GetParam();
    HttpRequest http_request{.method = c.method, .target = substitute(c.target, *this), .headers = {}, .body = {}};
    bool host_listed = false;
    for (auto const& [name, value] : c.headers) {
        host_listed = host_listed || name == "Host";
        if (name == "Host" && value.empty())
            continue;  // the request goes without one
        http_request.headers.emplace_back(name, substitute(value, *this));
    }
    if (!host_listed)
        http_request.headers.insert(http_request.headers.begin(), {"Host", host()});
    if (c.method == "POST" || c.method == "PUT")
        http_request.body = "{}";

    HttpReply const reply = send(port, http_request, c.source_address);

    EXPECT_EQ(reply.status, c.status);
    if (!c.code.empty()) {
        // A refusal is the bare error answer: the JSON body and none of the headers of a passed request.
        if (c.method != "HEAD") {
            EXPECT_EQ(reply.body, R"({"code":")" + c.code + R"(","error":")" + c.message + R"("})");
        }
        EXPECT_EQ(reply.header("content-type"), "application/json");
        EXPECT_FALSE(reply.has_header("x-content-type-options"));
        EXPECT_FALSE(reply.has_header("content-security-policy"));
        EXPECT_FALSE(reply.has_header("set-cookie"));
        return;
    }
    EXPECT_EQ(reply.header("cache-control"), "no-store");
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(reply.header("referrer-policy"), "no-referrer");
    EXPECT_EQ(reply.header("content-security-policy"), kPolicyWithoutViewer);
    bool const bootstrap = c.method == "GET" && c.target == "/api/bootstrap";
    EXPECT_EQ(reply.has_header("set-cookie"), bootstrap);
    if (bootstrap) {
        EXPECT_EQ(reply.header("set-cookie"),
                  "zolk_session=" + router->state().session_token + "; Path=/api; HttpOnly; SameSite=Strict");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalGuard, ::testing::ValuesIn(guard_cases()),
                         [](auto const& info) { return info.param.name; });

// The peer of a real connection to 127.0.0.1 is always a loopback address, so the refusal of another machine is
// checked on the decision itself.
TEST(LocalGuardDecision, ModStateWritesComeOnlyFromThisMachine)
{
    ServerState const state = make_server_state(4318, nullptr, {});
    http::request<http::string_body> request{http::verb::post, "/api/v2/mod-state/m1", 11};
    request.set(http::field::host, "127.0.0.1:4318");

    auto const remote = check_local_request(state, request, boost::asio::ip::make_address("192.0.2.7"));
    ASSERT_TRUE(remote.refusal.has_value());
    EXPECT_EQ(*remote.refusal, core_error("host_denied", "Solo desde este equipo.", 403));

    for (auto const* local : {"127.0.0.1", "127.200.3.4", "::1"})
        EXPECT_FALSE(check_local_request(state, request, boost::asio::ip::make_address(local)).refusal) << local;
    EXPECT_TRUE(check_local_request(state, request, boost::asio::ip::make_address("::2")).refusal);
    EXPECT_FALSE(check_local_request(state, request, std::nullopt).refusal);
}

class LocalGuardHeaders : public ServerFixture {};

TEST_F(LocalGuardHeaders, InterfacePagesMayFrameTheViewerWhenItRuns)
{
    build([]() -> boost::asio::awaitable<Result<std::uint16_t>> { co_return std::uint16_t{4555}; });
    ASSERT_TRUE(router->set_handler("/api/v2/{*path}", RouteMethod::Get, body_size_handler(), BodyUse::Standard));
    serve();

    auto const page = send(port, request("GET", "/"));
    EXPECT_EQ(page.status, 200u);
    EXPECT_EQ(page.body, kIndexPage);
    EXPECT_NE(page.header("content-security-policy")
                  .find("; frame-src http://127.0.0.1:4555 http://*.localhost:4555; object-src 'none';"),
              std::string::npos)
        << page.header("content-security-policy");

    auto const api = send(port, api_request("GET", "/api/v2/chats"));
    EXPECT_EQ(api.header("content-security-policy"), kPolicyWithoutViewer);
}

TEST_F(LocalGuardHeaders, AViewerThatFailsToStartOnlyLeavesTheFrameSourcesEmpty)
{
    build([]() -> boost::asio::awaitable<Result<std::uint16_t>> {
        co_return std::unexpected(core_error("viewer_unavailable", kGenericErrorMessage, 503));
    });
    serve();

    auto const page = send(port, request("GET", "/index.html"));
    EXPECT_EQ(page.status, 200u);
    EXPECT_EQ(page.header("content-security-policy"), kPolicyWithoutViewer);
}

TEST_F(LocalGuardHeaders, ReplacesWhatARouteSetAndSandboxesIntegrationLogos)
{
    auto own_headers = [](RouteContext&) -> boost::asio::awaitable<Answer> {
        Answer answer = empty_answer(http::status::ok);
        answer.message.set(http::field::cache_control, "max-age=3600");
        answer.message.set("content-security-policy", "default-src *");
        answer.message.set("referrer-policy", "unsafe-url");
        co_return answer;
    };
    build();
    ASSERT_TRUE(router->set_handler("/api/v2/{*path}", RouteMethod::Get, own_headers, BodyUse::Standard));
    ASSERT_TRUE(
        router->set_handler("/api/v2/integrations/{id}/logo", RouteMethod::Get, own_headers, BodyUse::Standard));
    serve();

    auto const plain = send(port, api_request("GET", "/api/v2/chats"));
    EXPECT_EQ(plain.header("cache-control"), "no-store");
    EXPECT_EQ(plain.header("referrer-policy"), "no-referrer");
    EXPECT_EQ(plain.header("content-security-policy"), kPolicyWithoutViewer);

    auto const logo = send(port, api_request("GET", "/api/v2/integrations/gmail/logo"));
    EXPECT_EQ(logo.status, 200u);
    EXPECT_EQ(logo.header("cache-control"), "no-store");
    EXPECT_EQ(logo.header("content-security-policy"), "default-src 'none'; sandbox");
}

}  // namespace
}  // namespace zolk::server::testing

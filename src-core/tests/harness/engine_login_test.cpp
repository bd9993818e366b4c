#include "harness/accounts/engine_login.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "harness/accounts/sign_in_address.hpp"
#include "login_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;
using zolk::testing::is_error;
using testing::kVerificationUrl;
using zolk::testing::is_error_code;

constexpr std::string_view kGeneric = kGenericErrorMessage;

struct EngineLogin : testing::LoginFixture {
    // Forgets the login records so the next case starts clean.
    void forget_login()
    {
        harness->operations().lock()->pending_login.reset();
        harness->accounts().login_records()->ceremony.reset();
        harness->accounts().login_records()->start_marker.unconfirmed = false;
    }
};

TEST_F(EngineLogin, ConcurrentAndRepeatedStartsSendOneRequestAndShareItsAnswer)
{
    scenario.on("account/login/start", {step::sleep_ms(100), step::reply(testing::login_answer())});
    connect();

    auto first = boost::asio::co_spawn(runtime->executor(), start_engine_login(harness, true), boost::asio::use_future);
    auto second = boost::asio::co_spawn(runtime->executor(), start_engine_login(harness, true), boost::asio::use_future);
    Json const answer = ZOLK_ASSERT_OK(first.get());
    EXPECT_TRUE(json_strict_equal(answer, testing::login_answer()));
    EXPECT_TRUE(json_strict_equal(ZOLK_ASSERT_OK(second.get()), answer));
    EXPECT_TRUE(json_strict_equal(ZOLK_ASSERT_OK(start()), answer));
    EXPECT_TRUE(json_strict_equal(ZOLK_ASSERT_OK(pending_login_ceremony(*harness)), answer));

    auto const requests = received("account/login/start");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(compact_json(requests[0]["params"]), R"({"type":"rezivodDeviceCode"})");
    EXPECT_EQ(pending_login_id(), "login-1");
    EXPECT_FALSE(marker_set());
    // Consent is asked for even while a login is pending.
    EXPECT_TRUE(is_error(start(false), "consent_required", 409, kGeneric));
}

TEST_F(EngineLogin, AnEngineThatSignsInByItselfIsRefusedBeforeAnyLock)
{
    connect();
    auto held = harness->accounts().login_lock().try_lock();  // a start would wait for it; the refusal must not
    ASSERT_TRUE(held);
    Json capabilities = {{"account", {{"login", "external"}, {"loginHint", "Usa «motor login»."}}}};
    harness->connection().set_capabilities(capabilities);
    EXPECT_TRUE(is_error(start(), "login_external", 409, "Usa «motor login»."));
    capabilities["account"]["loginHint"] = 7;
    harness->connection().set_capabilities(capabilities);
    EXPECT_TRUE(is_error(start(), "login_external", 409, "Inicia sesión desde el motor."));
    EXPECT_TRUE(received("account/login/start").empty());
}

TEST_F(EngineLogin, ARefusedStartLeavesNoTraceButALostOneBlocksLaterStarts)
{
    scenario.rule({.method = "account/login/start", .nth = 1, .then = {step::error(-1, "busy")}})
        .rule({.method = "account/login/start", .nth = 2, .then = {}});
    connect();
    auto const live = generation();  // read before the login records are held: the operations lock comes first
    harness->accounts().login_records()->early_completions.push_back({"old", live, true});

    EXPECT_TRUE(is_error_code(start(), "rpc_rejected"));
    EXPECT_FALSE(marker_set());
    EXPECT_TRUE(harness->accounts().login_records()->early_completions.empty());

    EXPECT_TRUE(is_error_code(start(), "uncertain"));
    EXPECT_TRUE(marker_set());
    EXPECT_TRUE(is_error(start(), "login_uncertain", 409,
                         "La solicitud de conexión quedó sin confirmar. Cancélala antes de comenzar otra."));
    EXPECT_EQ(received("account/login/start").size(), 2u);
}

TEST_F(EngineLogin, TheLoginIdMustBeAShortTextWithoutControlCharacters)
{
    struct Case {
        Json login_id;
        bool accepted;
    } const cases[] = {
        {std::string(512, 'a'), true}, {std::string(513, 'a'), false}, {"", false},
        {"a\tb", false},               {"a\u0085b", false},            {42, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Json answer = testing::login_answer();
        answer["loginId"] = cases[i].login_id;
        scenario.rule({.method = "account/login/start", .nth = i + 1, .then = {step::reply(answer)}});
    }
    connect();
    for (auto const& c : cases) {
        auto started = start();
        if (c.accepted) {
            EXPECT_TRUE(started.has_value()) << c.login_id;
            EXPECT_EQ(pending_login_id(), c.login_id.get<std::string>());
        } else {
            EXPECT_TRUE(is_error(started, "invalid_auth_response", 409, kGeneric)) << c.login_id;
            EXPECT_TRUE(marker_set()) << c.login_id;
            EXPECT_FALSE(pending_login_id()) << c.login_id;
        }
        forget_login();
    }
}

TEST_F(EngineLogin, AnUnusableAddressOrUserCodeKeepsTheLoginPendingWithoutItsAnswer)
{
    std::string const long_code(256, 'C');
    struct Case {
        Json url;
        Json user_code;
        bool accepted;
    } const cases[] = {
        {"https://auth.openai.com/codex/device", "ABCD", true},
        {"https://auth.openai.com:443/anything?x=1#y", "ABCD", true},
        {"HTTPS://AUTH.OpenAI.com/codex/device", long_code, true},
        {"http://auth.openai.com/codex/device", "ABCD", false},
        {"https://auth.openai.com.evil.example/codex/device", "ABCD", false},
        {"https://evil.example/codex/device", "ABCD", false},
        {"https://me@auth.openai.com/codex/device", "ABCD", false},
        {"https://:secret@auth.openai.com/codex/device", "ABCD", false},
        {"https://auth.openai.com:8443/codex/device", "ABCD", false},
        {"auth.openai.com/codex/device", "ABCD", false},
        {nullptr, "ABCD", false},
        {"https://auth.openai.com/codex/device", long_code + "C", false},
        {"https://auth.openai.com/codex/device", "AB\nCD", false},
        {"https://auth.openai.com/codex/device", "", false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        scenario.rule({.method = "account/login/start",
                       .nth = i + 1,
                       .then = {step::reply(testing::login_answer("login-1", cases[i].url, cases[i].user_code))}});
    }
    connect();
    for (auto const& c : cases) {
        auto started = start();
        EXPECT_EQ(pending_login_id(), "login-1") << c.url;
        EXPECT_FALSE(marker_set()) << c.url;
        if (c.accepted) {
            EXPECT_TRUE(started.has_value()) << c.url;
            EXPECT_TRUE(pending_login_ceremony(*harness).has_value()) << c.url;
        } else {
            EXPECT_TRUE(is_error(started, "invalid_auth_response", 409, kGeneric)) << c.url << " " << c.user_code;
            EXPECT_TRUE(is_error(pending_login_ceremony(*harness), "ceremony_unavailable", 409,
                                 "El enlace temporal ya no está disponible. Cancela esta solicitud antes de comenzar "
                                 "otra."))
                << c.url;
            // A later start answers the same refusal and asks nothing.
            EXPECT_TRUE(is_error_code(start(), "ceremony_unavailable")) << c.url;
        }
        forget_login();
    }
    EXPECT_EQ(received("account/login/start").size(), std::size(cases));
}

TEST_F(EngineLogin, ACompletionThatArrivesBeforeTheAnswerSettlesTheLogin)
{
    Json const mine = {{"loginId", "login-1"}, {"success", true}};
    Json const other = {{"loginId", "login-0"}, {"success", false}};
    scenario.on("account/login/start", {step::notify("account/login/completed", other),
                                        step::notify("account/login/completed", mine),
                                        step::reply(testing::login_answer())});
    connect();
    EXPECT_TRUE(json_strict_equal(ZOLK_ASSERT_OK(start()), testing::login_answer()));
    EXPECT_FALSE(pending_login_id());
    EXPECT_TRUE(harness->operations().lock()->signed_in);
    EXPECT_FALSE(harness->accounts().login_records()->ceremony);
    EXPECT_TRUE(harness->accounts().login_records()->early_completions.empty());
    EXPECT_FALSE(marker_set());
    EXPECT_TRUE(is_error(pending_login_ceremony(*harness), "stale_login", 409, kGeneric));
}

TEST_F(EngineLogin, TheVerificationPageOpensOnlyTheStoredAddressAndWithoutHoldingTheHarness)
{
    scenario.on("account/login/start", {step::reply(testing::login_answer())})
        .on("model/list", {step::reply(Json{{"data", Json::array()}})});
    connect();
    ZOLK_ASSERT_OK(start());

    // Anything but the stored address in its normalized form is refused and opens nothing.
    for (std::string_view address : {"https://auth.openai.com/codex/device?x=1", "https://auth.openai.com/codex/",
                                      "http://auth.openai.com/codex/device", "https://auth.openai.com:8443/codex/device",
                                      "not an address"}) {
        EXPECT_TRUE(is_error(open_login_verification(*harness, std::nullopt, address), "invalid_auth_response", 409,
                             kGeneric))
            << address;
    }
    EXPECT_TRUE(is_error(open_login_verification(*harness, "login-2", kVerificationUrl), "stale_login", 409, kGeneric));
    EXPECT_FALSE(harness->accounts().login_records()->browser_state);

    // What URL normalization removes does not matter; the opener receives the normalized address.
    ZOLK_ASSERT_OK(open_login_verification(*harness, "login-1", " HTTPS://Auth.OpenAI.com:443/codex/./device"));
    EXPECT_EQ(opened(1), (std::vector<std::string>{std::string(kVerificationUrl)}));
    {
        auto browser_records = harness->accounts().login_records();
        auto& browser = browser_records->browser_state;
        ASSERT_TRUE(browser);
        EXPECT_EQ(browser->login_id, "login-1");
        EXPECT_EQ(browser->state, BrowserOpening::requested);
    }
    // The opener is still running (it waits for the release): the harness goes on answering meanwhile.
    EXPECT_TRUE(run(engine_request(*harness, "model/list", Json::object())).has_value());
    release_opener();

    // A signed-in account has nothing to verify.
    harness->operations().lock()->signed_in = true;
    EXPECT_TRUE(is_error_code(open_login_verification(*harness, std::nullopt, kVerificationUrl), "stale_login"));
}

TEST_F(EngineLogin, AnOpenerThatCannotStartLeavesTheLoginPending)
{
    scenario.on("account/login/start", {step::reply(testing::login_answer())});
    connect();
    ZOLK_ASSERT_OK(start());
    std::filesystem::remove(opener_path());
    EXPECT_TRUE(is_error(open_login_verification(*harness, std::nullopt, kVerificationUrl),
                         "default_browser_unavailable", 409,
                         "No se pudo abrir tu navegador predeterminado. La solicitud de conexión sigue disponible."));
    EXPECT_EQ(harness->accounts().login_records()->browser_state->state, BrowserOpening::unavailable);
    EXPECT_EQ(pending_login_id(), "login-1");
    EXPECT_TRUE(pending_login_ceremony(*harness).has_value());
}

TEST_F(EngineLogin, AStoredAddressOutsideTheSignInPagesIsNeverOpened)
{
    scenario.on("account/login/start",
                {step::reply(testing::login_answer("login-1", "https://auth.openai.com/activate"))});
    connect();
    ZOLK_ASSERT_OK(start());  // the path of a shown address is free
    EXPECT_TRUE(is_error_code(open_login_verification(*harness, std::nullopt, "https://auth.openai.com/activate"),
                              "invalid_auth_response"));
    EXPECT_FALSE(std::filesystem::exists(opened_path()));
}

TEST(SignInAddress, ParsesAsTheUrlStandardDoes)
{
    struct Case {
        std::string_view input;
        std::optional<std::string_view> serialized;
    } const cases[] = {
        {"https://auth.openai.com", "https://auth.openai.com/"},
        {"\t https:\\\\AUTH.openai.com\\codex\\de\nvice \n", "https://auth.openai.com/codex/device"},
        {"https:auth.openai.com/codex", "https://auth.openai.com/codex"},
        {"https://auth.openai.com:0443/a/../b/%2e/c/..", "https://auth.openai.com/b/"},
        {"https://auth.openai.com:8443?q", "https://auth.openai.com:8443/?q"},
        {"https://auth.openai.com/a b\"<>`{}^?x y'\"#f g`", "https://auth.openai.com/a%20b%22%3C%3E%60%7B%7D^?x%20y%27%22#f%20g%60"},
        {"https://auth.openai.com/ñ", "https://auth.openai.com/%C3%B1"},
        {"https://@auth.openai.com/", "https://auth.openai.com/"},
        {"https://:@auth.openai.com/", "https://auth.openai.com/"},
        {"https://auth.openai.com:65536/", std::nullopt},
        {"https://auth.openai.com:44a/", std::nullopt},
        {"https://127.0.0.1/", std::nullopt},
        {"https://user@/", std::nullopt},
        {"https://auth%2eopenai.com/", std::nullopt},
        {"https://[::1]/", std::nullopt},
        {"ftp://auth.openai.com/", std::nullopt},
        {"https://auth.openai.com/\xff", std::nullopt},
    };
    for (auto const& c : cases) {
        auto const parsed = parse_web_address(c.input);
        ASSERT_EQ(parsed.has_value(), c.serialized.has_value()) << c.input;
        if (parsed) {
            EXPECT_EQ(parsed->serialized, *c.serialized) << c.input;
        }
    }
    auto const credentials = parse_web_address("https://a:@auth.openai.com/codex/x");
    ASSERT_TRUE(credentials);
    EXPECT_TRUE(credentials->has_credentials);
    EXPECT_EQ(credentials->serialized, "https://a@auth.openai.com/codex/x");
    EXPECT_FALSE(is_sign_in_address(*credentials, "auth.openai.com", PathRule::Any));
}

}  // namespace
}  // namespace zolk::harness

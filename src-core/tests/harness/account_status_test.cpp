#include "harness/accounts/account_status.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_queries.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;
using engine_state::PendingLogin;

Json const kExternalLogin = {{"goals", "other"},
                             {"account", {{"login", "external"}, {"loginHint", "Ejecuta claude login en una terminal."}}}};

struct AccountStatus : testing::HarnessFixture {
    void TearDown() override
    {
        if (harness)
            run(stop_engine(*harness));
    }
};

TEST_F(AccountStatus, AnEngineThatSignsInOutsideIsBlockedUntilItHasAUsableAccount)
{
    Json const signed_out = {{"account", nullptr}};
    Json const signed_in = {{"account", {{"type", "claude"}}}};
    struct Case {
        char const* name;
        std::optional<Json> capabilities;  // none: as the engine announced them at its handshake
        Json answer;
        bool pending_login = false;
        bool recovery_required = false;
        char const* state = "disconnected";
        Json blocker_code = "login_external";
        Json blocker_message = kExternalLogin["account"]["loginHint"];
    };
    std::vector<Case> const cases{
        {.name = "announced, signed out", .answer = signed_out},
        {.name = "signing in", .answer = signed_out, .pending_login = true, .state = "authorizing"},
        {.name = "signed in", .answer = signed_in, .state = "connected", .blocker_code = nullptr},
        {.name = "signed in, recovery pending", .answer = signed_in, .recovery_required = true,
         .state = "connected", .blocker_code = "journal_recovery_required",
         .blocker_message = "Tu cuenta está conectada. El motor todavía no confirmó la configuración de ejecución "
                            "o necesita recuperar una operación."},
        {.name = "no hint", .capabilities = Json{{"account", {{"login", "external"}}}}, .answer = signed_out,
         .blocker_message = nullptr},
        {.name = "hint of another type",
         .capabilities = Json{{"account", {{"login", "external"}, {"loginHint", {{"es", "Inicia sesión"}}}}}},
         .answer = signed_out, .blocker_message = Json{{"es", "Inicia sesión"}}},
        {.name = "the program signs in", .capabilities = Json{{"account", {{"login", "zolk"}, {"label", nullptr}}}},
         .answer = signed_out, .blocker_code = nullptr},
        {.name = "login in another case", .capabilities = Json{{"account", {{"login", "External"}}}},
         .answer = signed_out, .blocker_code = nullptr},
        {.name = "account without login", .capabilities = Json{{"account", {{"loginHint", "x"}}}},
         .answer = signed_out, .blocker_code = nullptr},
        {.name = "no account", .capabilities = Json::object(), .answer = signed_out, .blocker_code = nullptr},
    };
    create();
    scenario.on("initialize", {step::reply(Json{{"codexHome", (core_dir() / "codex").string()},
                                                {"zolkCapabilities", kExternalLogin}})});
    for (std::size_t i = 0; i < cases.size(); ++i)
        scenario.rule({.method = "account/read", .nth = i + 1, .then = {step::reply(cases[i].answer)}});
    scenario.write();
    ZOLK_ASSERT_OK(run(connect_engine(harness)));

    for (auto const& c : cases) {
        Json const capabilities = c.capabilities.value_or(kExternalLogin);
        harness->connection().set_capabilities(capabilities);
        {
            auto state = harness->operations().lock();
            state->recovery_required = c.recovery_required;
            state->pending_login = c.pending_login ? std::optional(PendingLogin{"login-1", state->connection})
                                                   : std::nullopt;
        }
        auto const status = ZOLK_ASSERT_OK(run(engine_account_status(harness)));
        EXPECT_EQ(status["state"], c.state) << c.name;
        EXPECT_EQ(status["engine"], "codex") << c.name;
        EXPECT_TRUE(json_strict_equal(status["capabilities"], capabilities)) << c.name;
        Json const& blocker = status["execution_blocker"];
        if (c.blocker_code.is_null()) {
            EXPECT_TRUE(blocker.is_null()) << c.name << " " << blocker;
            EXPECT_EQ(status["execution_ready"], c.state == std::string_view("connected")) << c.name;
            continue;
        }
        EXPECT_FALSE(status["execution_ready"].get<bool>()) << c.name;
        EXPECT_TRUE(json_strict_equal(blocker["code"], c.blocker_code)) << c.name << " " << blocker;
        EXPECT_TRUE(json_strict_equal(blocker["message"], c.blocker_message)) << c.name << " " << blocker;
        EXPECT_FALSE(blocker["user_action_available"].get<bool>()) << c.name;
        if (c.blocker_code == "login_external") {
            EXPECT_EQ(blocker["next_action"],
                      "Cuando la sesión esté iniciada, Zolk la detecta solo; tus borradores se conservan.");
        }
    }
}

TEST_F(AccountStatus, AFailedReadinessReadAddsNothing)
{
    create();
    scenario.on("account/read", {step::error(-32601, "no")}).write();
    EXPECT_TRUE(zolk::testing::is_error_code(run(engine_account_status(harness)), "rpc_rejected"));
}

TEST_F(AccountStatus, TheQueriesReadTheCurrentCapabilityRecord)
{
    create();
    EXPECT_EQ(engine_name(*harness), "codex");
    EXPECT_TRUE(engine_supports_goals(*harness));  // the Codex built-in record keeps goals natively
    EXPECT_EQ(engine_context_window(*harness, "any"), 200000u);
    for (auto const& [goals, native] : {std::pair{Json("native"), true}, std::pair{Json("zolk"), false},
                                        std::pair{Json(true), false}, std::pair{Json(), false}}) {
        harness->connection().set_capabilities(Json{{"goals", goals}, {"contextWindow", {{"m1", 1000000}, {"m2", 400000}}}});
        EXPECT_EQ(engine_supports_goals(*harness), native) << goals;
    }
    EXPECT_EQ(engine_context_window(*harness, "m1"), 1000000u);
    EXPECT_EQ(engine_context_window(*harness, "m3"), 400000u);
    EXPECT_EQ(engine_context_window(*harness, std::nullopt), 400000u);
    EXPECT_TRUE(json_strict_equal(engine_capabilities(*harness)["contextWindow"]["m2"], Json(400000)));
}

TEST_F(AccountStatus, TheActiveCodexAccountComesFromTheRegistryOnEveryCall)
{
    struct Case {
        char const* name;
        std::optional<std::string> file;  // none: no accounts.json
        char const* active;
    };
    std::vector<Case> const cases{
        {"no file", std::nullopt, "default"},
        {"listed active", R"({"codex":{"active":"b","accounts":[{"id":"a"},{"id":"b"}]}})", "b"},
        {"active not listed", R"({"codex":{"active":"z","accounts":[{"id":"a"},{"id":"b"}]}})", "a"},
        {"no accounts", R"({"codex":{"active":"b","accounts":[]}})", "default"},
        {"other engines", R"({"claude":{"active":"c1","accounts":[{"id":"c1"}]},)"
                          R"("antigravity":{"active":"g1","accounts":[{"id":"g1"}]},)"
                          R"("codex":{"active":"b","accounts":[{"id":"b"}]}})", "b"},
        {"malformed", R"({"codex":{"active":"b","accounts":[{"id":"b"}]})", "default"},
    };
    create();
    for (auto const& c : cases) {
        std::filesystem::remove(core_dir() / "accounts.json");
        if (c.file)
            std::ofstream(core_dir() / "accounts.json") << *c.file;
        EXPECT_EQ(active_account_id(*harness), c.active) << c.name;
    }
}

}  // namespace
}  // namespace zolk::harness

#include "service/routes/account_routes.hpp"

#include <gtest/gtest.h>

#include "accounts/accounts_registry.hpp"
#include "app_store/profile.hpp"
#include "engine_route_fixture.hpp"
#include "harness/login_fixture.hpp"
#include "service/engine/engine_readiness.hpp"
#include "service/open_service.hpp"

namespace zolk::service {
namespace {

namespace step = zolk::testing::fake_step;
using zolk::testing::is_error;
using zolk::testing::is_error_code;

constexpr char const* kFieldsOutside = "Campos fuera del contrato.";
constexpr char const* kMissingField = "Falta un campo válido.";

struct AccountRoutes : testing::EngineRouteFixture {
    Json accounts_file() { return core_file("accounts.json").value_or(Json(nullptr)); }
    void forget_readiness()
    {
        auto guard = service->readiness().engine_state_cache.try_lock();
        ASSERT_TRUE(guard.has_value());
        service->readiness().cached = CachedEngineState{};
    }
    Json profile() { return ZOLK_ASSERT_OK(app_store::read_personalization(service->store())); }
};

TEST_F(AccountRoutes, EveryRouteRefusesABodyOutsideItsContractBeforeItActs)
{
    struct Case {
        char const* name;
        RouteHandler handler;
        Json body;
        std::string message = kFieldsOutside;
    };
    std::vector<Case> const cases{
        {"accounts foreign field", accounts_route, {{"action", "limits"}, {"id", "wait"}, {"wait", true}}},
        {"accounts not an object", accounts_route, "limits"},
        {"login foreign field", login_route, {{"consent", true}, {"scope", "all"}}},
        {"login not an object", login_route, Json::array()},
        {"cancel foreign field", login_cancel_route, {{"login_id", "login-1"}, {"reason", "x"}}},
        {"cancel without its id", login_cancel_route, Json::object(), kMissingField},
        {"cancel with a number id", login_cancel_route, {{"login_id", 1}}, kMissingField},
        {"pending with any key", login_pending_route, {{"login_id", "login-1"}}},
        {"pending with null", login_pending_route, nullptr},
        {"uncertain cancel with any key", login_cancel_uncertain_route, {{"force", true}}},
        {"logout with any key", account_logout_route, {{"engine", "codex"}}},
    };
    open_service();
    for (auto const& c : cases)
        EXPECT_TRUE(is_error(call(c.handler, c.body), "invalid_input", 400, c.message)) << c.name;
    // Nothing reached the engine or the registry.
    EXPECT_TRUE(scenario.launch_reports().empty());
    EXPECT_TRUE(accounts_file().is_null());
}

TEST_F(AccountRoutes, TheAccountsActionsCheckTheirFieldsAndChangeOnlyTheSwitches)
{
    struct Case {
        char const* name;
        Json body;
        char const* code;
        std::uint16_t status;
        std::string message;
    };
    std::vector<Case> const cases{
        {"limits of another id", {{"action", "limits"}, {"id", "switch"}, {"on", true}}, "invalid_input", 400,
         "Opción desconocida."},
        {"no engine", {{"action", "use"}, {"id", "default"}}, "invalid_input", 400, kMissingField},
        {"unknown engine", {{"action", "use"}, {"engine", "gemini"}}, "invalid_input", 400, "Motor desconocido."},
        {"unknown action", {{"action", "zap"}, {"engine", "codex"}}, "invalid_input", 400, "Acción desconocida."},
        {"no action", {{"engine", "codex"}}, "invalid_input", 400, "Acción desconocida."},
        {"relogin on Codex", {{"action", "relogin"}, {"engine", "codex"}, {"id", "default"}}, "invalid_input", 400,
         "En Codex, añade la cuenta otra vez."},
        {"use without an id", {{"action", "use"}, {"engine", "claude"}}, "invalid_input", 400, kMissingField},
        {"use of an unknown account", {{"action", "use"}, {"engine", "claude"}, {"id", "ghost"}}, "account_unknown",
         404, "Esa cuenta ya no está en Zolk."},
        {"remove of an unknown account", {{"action", "remove"}, {"engine", "antigravity"}, {"id", "ghost"}},
         "account_unknown", 404, "Esa cuenta ya no está en Zolk."},
        {"use of a known account", {{"action", "use"}, {"engine", "claude"}, {"id", "default"}}, "not_available", 503,
         "Esta acción todavía no está implementada."},
        {"add", {{"action", "add"}, {"engine", "codex"}}, "not_available", 503,
         "Esta acción todavía no está implementada."},
    };
    open_service();
    for (auto const& c : cases)
        EXPECT_TRUE(is_error(call(accounts_route, c.body), c.code, c.status, c.message)) << c.name;
    EXPECT_TRUE(accounts_file().is_null());

    // The wait switch counts only the JSON true.
    auto const waiting = ZOLK_ASSERT_OK(call(accounts_route, {{"action", "limits"}, {"id", "wait"}, {"on", "true"}}));
    EXPECT_EQ(compact_json(waiting), R"({"limits":{"wait":false}})");
    auto const switching =
        ZOLK_ASSERT_OK(call(accounts_route, {{"action", "auto_switch"}, {"engine", "claude"}, {"on", false}}));
    EXPECT_EQ(compact_json(switching),
              R"({"accounts":[{"id":"default"}],"active":"default","auto_switch":false,"engine":"claude"})");

    // What was written reads back through the registry, other engines untouched.
    auto const registry = accounts::load_accounts(core_dir());
    EXPECT_FALSE(registry.wait);
    EXPECT_FALSE(registry.claude.auto_switch);
    EXPECT_TRUE(registry.codex.auto_switch);
}

TEST_F(AccountRoutes, ARegistryThatIsNotAJsonObjectIsKeptForRecovery)
{
    open_service();
    std::ofstream(core_dir() / "accounts.json") << "{broken";

    EXPECT_TRUE(is_error(call(accounts_route, {{"action", "limits"}, {"id", "wait"}, {"on", true}}),
                         "stored_data_invalid", 500,
                         "El registro guardado requiere recuperación; no se sobrescribirá."));

    auto const kept = read_file_if_present(core_dir() / "accounts.json");
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ(**kept, "{broken");
}

TEST_F(AccountRoutes, AnAccountsActionEmptiesTheReadinessCacheOnlyWhenItSucceeds)
{
    scenario.on("account/read", {step::reply(testing::kSignedIn)});
    open_service();
    prime_readiness();
    ASSERT_TRUE(readiness_cached());

    EXPECT_FALSE(call(accounts_route, {{"action", "zap"}, {"engine", "codex"}}).has_value());
    EXPECT_TRUE(readiness_cached());

    ZOLK_ASSERT_OK(call(accounts_route, {{"action", "auto_switch"}, {"engine", "codex"}, {"on", true}}));
    EXPECT_FALSE(readiness_cached());
}

TEST_F(AccountRoutes, TheSignInStartsOnlyWithConsentAndIsForgottenByTheReadinessOnlyOnSuccess)
{
    scenario.on("account/read", {step::reply(testing::kSignedOut)})
        .on("account/login/start", {step::reply(harness::testing::login_answer())})
        .rule({.method = "account/login/cancel", .nth = 1, .then = {step::error(-1, "later")}})
        .rule({.method = "account/login/cancel", .nth = 2, .then = {step::reply(Json{{"status", "canceled"}})}});
    open_service();
    prime_readiness();

    // No sign-in yet: nothing to show.
    EXPECT_TRUE(is_error_code(call(login_pending_route, Json::object()), "stale_login"));

    // Consent is the JSON true only.
    for (Json const& body : {Json::object(), Json{{"consent", "true"}}, Json{{"consent", 1}}}) {
        EXPECT_TRUE(is_error(call(login_route, body), "consent_required", 409, kGenericErrorMessage)) << body;
        EXPECT_TRUE(readiness_cached()) << body;
    }
    EXPECT_EQ(sent("account/login/start"), 0u);

    auto const started = ZOLK_ASSERT_OK(call(login_route, {{"consent", true}}));
    EXPECT_TRUE(json_strict_equal(started, harness::testing::login_answer()));
    EXPECT_FALSE(readiness_cached());
    EXPECT_TRUE(json_strict_equal(ZOLK_ASSERT_OK(call(login_pending_route, Json::object())), started));

    // A cancel of another sign-in, or one the engine refuses, leaves the readiness as it was.
    prime_readiness();
    EXPECT_TRUE(is_error(call(login_cancel_route, {{"login_id", "login-9"}}), "stale_login", 409,
                         kGenericErrorMessage));
    EXPECT_FALSE(call(login_cancel_route, {{"login_id", "login-1"}}).has_value());
    EXPECT_TRUE(readiness_cached());

    auto const cancelled = ZOLK_ASSERT_OK(call(login_cancel_route, {{"login_id", "login-1"}}));
    EXPECT_EQ(compact_json(cancelled), R"({"status":"canceled"})");
    EXPECT_FALSE(readiness_cached());
    EXPECT_EQ(sent("account/login/cancel"), 2u);
}

TEST_F(AccountRoutes, TheUncertainCancelAndTheSignOutPassTheirRefusalsAndEmptyTheCacheOnSuccess)
{
    scenario.rule({.method = "account/read", .nth = 1, .then = {step::reply(testing::kSignedIn)}})
        .rule({.method = "account/read", .nth = 2, .then = {step::reply(testing::kSignedOut)}})
        .on("account/logout", {step::reply(Json::object())});
    open_service();
    prime_readiness();

    // No start is unconfirmed: nothing to cancel, and the engine keeps running.
    EXPECT_TRUE(is_error(call(login_cancel_uncertain_route, Json::object()), "stale_login", 409,
                         kGenericErrorMessage));
    EXPECT_TRUE(readiness_cached());

    auto const signed_out = ZOLK_ASSERT_OK(call(account_logout_route, Json::object()));
    EXPECT_TRUE(signed_out.is_object());
    EXPECT_EQ(sent("account/logout"), 1u);
    EXPECT_FALSE(readiness_cached());
}

TEST_F(AccountRoutes, TheProfileIsEditedOnlyWhileTheEngineIsConnected)
{
    seed("INSERT INTO desktop_profile(key,value) VALUES('personalization',?1)",
         std::string(R"({"completed":true,"context":"trabajo","name":"Zolk","stage":"complete"})"));
    scenario.rule({.method = "account/read", .nth = 1, .then = {step::reply(testing::kSignedOut)}})
        .rule({.method = "account/read", .nth = 2, .then = {step::reply(testing::kSignedIn)}});
    open_service();
    Json const before = profile();

    // Not connected: refused before the body is looked at, even a body the edit would refuse.
    for (Json const& body : {Json{{"name", "Nova"}}, Json{{"planet", "Marte"}}})
        EXPECT_TRUE(is_error(call(profile_route, body), "auth_required", 409,
                             "Conecta tu cuenta propia antes de enviar."))
            << body;
    EXPECT_TRUE(json_strict_equal(profile(), before));

    forget_readiness();  // the next read asks the engine again
    auto const edited = ZOLK_ASSERT_OK(call(profile_route, {{"name", "Nova"}}));
    EXPECT_EQ(json_string_member(edited, "name"), "Nova");
    EXPECT_EQ(compact_json(json_member(edited, "memory_initialization")), R"({"available":true,"issues":[]})");
    EXPECT_EQ(json_string_member(profile(), "name"), "Nova");
    EXPECT_FALSE(profile().contains("memory_initialization"));

    // The edit's own refusals pass unchanged.
    EXPECT_TRUE(is_error(call(profile_route, {{"stage", "context"}}), "invalid_input", 400,
                         "La bienvenida ya terminó."));
}

TEST_F(AccountRoutes, TheProfileWaitsForTheWelcomeToEnd)
{
    scenario.on("account/read", {step::reply(testing::kSignedIn)});
    open_service();

    EXPECT_TRUE(
        is_error(call(profile_route, {{"name", "Nova"}}), "state_conflict", 409, "Termina la bienvenida primero."));
}

}  // namespace
}  // namespace zolk::service

#include "harness/accounts/engine_logout.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "login_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;
using engine_state::Operation;
using engine_state::PendingLogin;
using engine_state::TurnState;
using zolk::testing::is_error;
using zolk::testing::is_error_code;

constexpr std::string_view kGeneric = kGenericErrorMessage;

struct EngineLogout : testing::LoginFixture {
    Result<Json> logout() { return run(logout_engine_account(harness)); }
    Result<Json> cancel(std::string login_id) { return run(cancel_engine_login(*harness, std::move(login_id))); }
    Result<Json> cancel_uncertain() { return run(cancel_uncertain_login(*harness)); }

    void add_operation(TurnState state)
    {
        harness->operations().lock()->operations.insert_or_assign(
            "op-1", Operation{.key = "op-1", .thread_id = "t1", .fingerprint = "f", .turn_id = "turn-1", .state = state});
    }
};

TEST_F(EngineLogout, ALogoutCountsOnlyWhenTheEngineReportsNoAccount)
{
    scenario.rule({.method = "account/read", .nth = 1, .then = {step::reply(Json{{"account", {{"type", "rezivod"}}}})}})
        .rule({.method = "account/read", .nth = 2, .then = {step::reply(Json{{"account", nullptr}})}})
        .rule({.method = "account/read", .nth = 3, .then = {step::reply(Json::object())}})
        .on("account/logout", {step::reply(Json::object())});
    connect();

    harness->operations().lock()->signed_in = true;
    EXPECT_TRUE(is_error(logout(), "logout_unconfirmed", 409, kGeneric));
    EXPECT_TRUE(harness->operations().lock()->signed_in);

    for (int round = 0; round < 2; ++round) {
        harness->operations().lock()->signed_in = true;
        Json const summary = ZOLK_ASSERT_OK(logout());
        EXPECT_FALSE(harness->operations().lock()->signed_in);
        EXPECT_EQ(summary["connected"], false);
        EXPECT_EQ(summary["logout_available"], false);
        EXPECT_TRUE(summary["identity"]["auth_type"].is_null());
        EXPECT_TRUE(summary["usage"]["buckets"].is_null());
    }
    auto const reads = received("account/read");
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(compact_json(reads[0]["params"]), R"({"refreshToken":false})");
    EXPECT_EQ(compact_json(received("account/logout").at(0)["params"]), "{}");
}

TEST_F(EngineLogout, ALogoutIsRefusedWhileTheEngineIsBusyAndSendsNothing)
{
    scenario.on("account/logout", {step::error(-1, "no")});
    connect();
    auto const live = generation();
    struct Case {
        char const* name;
        std::function<void()> make_busy;
    } const cases[] = {
        {"pending login", [&] { harness->operations().lock()->pending_login = PendingLogin{"login-1", live}; }},
        {"unconfirmed start", [&] { harness->accounts().login_records()->start_marker = {true, live}; }},
        {"running turn", [&] { add_operation(TurnState::in_progress); }},
        {"uncertain turn", [&] { add_operation(TurnState::uncertain); }},
        {"pending approval",
         [&] {
             harness->operations().lock()->pending_approvals.insert_or_assign(
                 "a1", engine_state::PendingApproval{"t1", "turn-1", Json(1), Json::object(), live});
         }},
        {"background command",
         [&] { harness->turn_records().set_background_tasks("t1", Json::array({Json{{"id", "bg"}}})); }},
        {"subagent",
         [&] {
             harness->threads().put_subagent(
                 subagents::Subagent{.id = "t2", .parent = "t1", .root = "t1", .name = "n", .status = "working"},
                 harness->root().string());
         }},
        {"recovery", [&] { harness->operations().lock()->recovery_required = true; }},
    };
    for (auto const& c : cases) {
        c.make_busy();
        EXPECT_TRUE(is_error(logout(), "account_busy", 409, kGeneric)) << c.name;
        // Back to idle for the next case.
        {
            auto state = harness->operations().lock();
            state->pending_login.reset();
            state->operations.clear();
            state->pending_approvals.clear();
            state->recovery_required = false;
        }
        harness->accounts().login_records()->start_marker.unconfirmed = false;
        harness->turn_records().clear_background_tasks();
        harness->threads().interrupt_running_subagents();
    }
    {
        auto held = harness->accounts().login_lock().try_lock();  // a login operation is running
        EXPECT_TRUE(is_error_code(logout(), "account_busy"));
    }
    EXPECT_TRUE(received("account/logout").empty());

    // Idle again: the engine's refusal passes through and the sign-in stays.
    harness->operations().lock()->signed_in = true;
    EXPECT_TRUE(is_error_code(logout(), "rpc_rejected"));
    EXPECT_TRUE(harness->operations().lock()->signed_in);

    Json capabilities = {{"account", {{"login", "external"}, {"logoutHint", "Sal con «motor logout»."}}}};
    harness->connection().set_capabilities(capabilities);
    EXPECT_TRUE(is_error(logout(), "logout_external", 409, "Sal con «motor logout»."));
    capabilities["account"].erase("logoutHint");
    harness->connection().set_capabilities(capabilities);
    EXPECT_TRUE(is_error(logout(), "logout_external", 409, "Cierra la sesión desde el motor."));
}

TEST_F(EngineLogout, ACancelClearsThePendingLoginOnlyOnceTheEngineAccepts)
{
    scenario.on("account/login/start", {step::reply(testing::login_answer())})
        .rule({.method = "account/login/cancel", .nth = 1, .then = {step::error(-1, "later")}})
        .rule({.method = "account/login/cancel", .nth = 2, .then = {step::reply(Json{{"status", "canceled"}})}});
    connect();
    ZOLK_ASSERT_OK(start());
    auto const live = generation();  // read first: the operations lock comes before the login records
    harness->accounts().login_records()->browser_state = LoginBrowserState{"login-1", live, BrowserOpening::requested};

    EXPECT_TRUE(is_error(cancel("login-2"), "stale_login", 409, kGeneric));
    EXPECT_TRUE(received("account/login/cancel").empty());

    EXPECT_TRUE(is_error_code(cancel("login-1"), "rpc_rejected"));
    EXPECT_EQ(pending_login_id(), "login-1");
    EXPECT_TRUE(pending_login_ceremony(*harness).has_value());

    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(cancel("login-1"))), R"({"status":"canceled"})");
    EXPECT_FALSE(pending_login_id());
    EXPECT_FALSE(harness->accounts().login_records()->ceremony);
    EXPECT_TRUE(harness->accounts().login_records()->browser_state);  // not the cancel's to touch
    auto const cancels = received("account/login/cancel");
    ASSERT_EQ(cancels.size(), 2u);
    EXPECT_EQ(compact_json(cancels[1]["params"]), R"({"loginId":"login-1"})");

    // The login is gone: a new start asks the engine again.
    ZOLK_ASSERT_OK(start());
    EXPECT_EQ(received("account/login/start").size(), 2u);
}

TEST_F(EngineLogout, AnUnconfirmedStartIsCancelledByEndingTheEngine)
{
    scenario.on("account/login/start", {});
    connect();
    EXPECT_TRUE(is_error(cancel_uncertain(), "stale_login", 409, kGeneric));  // nothing unconfirmed yet
    EXPECT_TRUE(is_error_code(start(), "uncertain"));
    ASSERT_TRUE(marker_set());

    // Refusals leave the engine running.
    harness->operations().lock()->signed_in = true;
    EXPECT_TRUE(is_error_code(cancel_uncertain(), "stale_login"));
    harness->operations().lock()->signed_in = false;
    auto const live = generation();
    harness->operations().lock()->pending_login = PendingLogin{"login-9", live};
    EXPECT_TRUE(is_error_code(cancel_uncertain(), "stale_login"));
    harness->operations().lock()->pending_login.reset();
    add_operation(TurnState::in_progress);
    EXPECT_TRUE(is_error(cancel_uncertain(), "turn_unresolved", 409,
                         "El turno anterior sigue activo o sin confirmar; consulta su estado."));
    harness->operations().lock()->operations.at("op-1").state = TurnState::completed;
    EXPECT_TRUE(harness->operations().lock()->connection_ready);

    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(cancel_uncertain())),
              R"({"cancelled_unconfirmed_request":true,"runtime_closed":true})");
    EXPECT_FALSE(harness->operations().lock()->connection_ready);
    EXPECT_FALSE(marker_set());

    // The next start runs on a fresh engine and is answered.
    zolk::testing::FakeEngineScenario answering(scenario.folder());
    answering.on("account/login/start", {step::reply(testing::login_answer())}).write();
    EXPECT_TRUE(json_strict_equal(ZOLK_ASSERT_OK(start()), testing::login_answer()));
    EXPECT_EQ(scenario.launch_reports().size(), 2u);
}

}  // namespace
}  // namespace zolk::harness

#include "harness/connection/engine_readiness.hpp"

#include <cctype>

#include <gtest/gtest.h>

#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;
using engine_state::ConnectionId;
using engine_state::Operation;
using engine_state::PendingApproval;
using engine_state::PendingLogin;
using engine_state::TurnState;
using zolk::testing::is_error_code;

Json const kSignedIn = {{"account", {{"type", "rezivod"}, {"email", "ana@example.com"}}}};
Json const kApiKey = {{"account", {{"type", "apiKey"}}}};

struct EngineReadiness : testing::HarnessFixture {
    void TearDown() override
    {
        if (harness)
            run(stop_engine(*harness));
    }
    // The engine state's flags as a handshake and the journal leave them.
    void set_flags(bool runtime_ready, bool policy_verified, bool recovery_required)
    {
        auto state = harness->operations().lock();
        state->connection_ready = runtime_ready;
        state->policy_verified = policy_verified;
        state->recovery_required = recovery_required;
    }
    ConnectionId generation() { return harness->operations().connection(); }
    Json assemble(Json const& account_answer = kSignedIn) { return assemble_engine_readiness(*harness, account_answer); }
};

TEST_F(EngineReadiness, ReadsTheAccountOnEveryCallAndSignsInOnlyForAccountKindsThatRunTurns)
{
    struct Case {
        Json answer;
        bool signed_in;
    };
    std::vector<Case> const cases{
        {kSignedIn, true},
        {{{"account", {{"type", "claude"}}}}, true},
        {{{"account", {{"type", "antigravity"}}}}, true},
        {kApiKey, false},
        {{{"account", {{"type", "Rezivod"}}}}, false},
        {{{"account", {{"type", 1}}}}, false},
        {{{"account", nullptr}}, false},
        {Json::object(), false},
        {nullptr, false},
    };
    create();
    for (std::size_t i = 0; i < cases.size(); ++i)
        scenario.rule({.method = "account/read", .nth = i + 1, .then = {step::reply(cases[i].answer)}});
    scenario.write();

    for (auto const& c : cases) {
        harness->operations().lock()->signed_in = !c.signed_in;
        auto const readiness = ZOLK_ASSERT_OK(run(read_engine_readiness(harness)));
        EXPECT_EQ(harness->operations().lock()->signed_in, c.signed_in) << c.answer;
        EXPECT_EQ(readiness["state"], c.signed_in ? "connected" : "disconnected") << c.answer;
        // The fake engine's handshake confirmed the policy: a usable account is all that execution waits for.
        EXPECT_EQ(readiness["execution_ready"], c.signed_in) << c.answer;
        EXPECT_TRUE(readiness["execution_blocker"].is_null()) << c.answer;
    }
    // One engine, one account/read per call, never asking the engine to refresh its token.
    EXPECT_EQ(scenario.launch_reports().size(), 1u);
    std::size_t reads = 0;
    for (auto const& message : scenario.recorded_messages()) {
        if (json_string_member(message, "method") != "account/read")
            continue;
        ++reads;
        EXPECT_EQ(compact_json(message["params"]), R"({"refreshToken":false})");
    }
    EXPECT_EQ(reads, cases.size());
}

TEST_F(EngineReadiness, AReadyEngineGivesTheWholeObject)
{
    create();
    scenario.on("account/read", {step::reply(kSignedIn)}).write();
    auto const readiness = ZOLK_ASSERT_OK(run(read_engine_readiness(harness)));
    EXPECT_EQ(compact_json(readiness),
              R"({"authorization_browser_state":null,"execution_blocker":null,)"
              R"("execution_evidence":{"model_response_observed":false,"scope_verified":false},)"
              R"("execution_policy":{"approval_policy":"never","fixed":true,"mode":"personal_full_access",)"
              R"("native_subagents_enabled":false,"sandbox":"danger-full-access","scope_isolation_claimed":false,)"
              R"("verified":true},)"
              R"("execution_ready":true,"execution_verified":false,"experimental":true,"pending_approvals":[],)"
              R"("pending_login_id":null,"pending_login_unknown":false,"recovery_required":false,)"
              R"("runtime":"codex 0.169.0","runtime_ready":true,"state":"connected",)"
              R"("web_search":{"actual_retrieval_verified":false,"effective":"live","requested":"live"}})");
}

TEST_F(EngineReadiness, FailuresOfTheEngineComeBackUnchangedAndLeaveTheSignInAlone)
{
    struct Case {
        char const* name;
        zolk::testing::FakeEngineRule rule;
        std::string code;
    };
    std::vector<Case> const cases{
        {"the handshake fails", {.method = "initialize", .then = {step::reply(Json{{"codexHome", "/tmp"}})}},
         "state_mismatch"},
        {"account/read is refused", {.method = "account/read", .then = {step::error(-32601, "no")}}, "rpc_rejected"},
        {"account/read is never answered", {.method = "account/read", .then = {}}, "uncertain"},
    };
    for (auto const& c : cases) {
        create();
        zolk::testing::FakeEngineScenario local(core_dir() / "codex");
        local.rule(c.rule).write();
        bool const handshake_fails = c.rule.method == "initialize";
        if (!handshake_fails) {
            ZOLK_ASSERT_OK(run(connect_engine(harness)));
            harness->operations().lock()->signed_in = true;
        }
        EXPECT_TRUE(is_error_code(run(read_engine_readiness(harness)), c.code)) << c.name;
        // A failed read keeps the sign-in flag as it was.
        if (!handshake_fails) {
            EXPECT_TRUE(harness->operations().lock()->signed_in) << c.name;
        }
        run(stop_engine(*harness));
    }
}

TEST_F(EngineReadiness, ASignedInAccountIsBlockedUntilTheRuntimeIsReadyAndNoRecoveryIsPending)
{
    struct Case {
        Json answer;
        bool runtime_ready, policy_verified, recovery_required;
        bool ready;
        Json blocker_code;  // null: no blocker
    };
    std::vector<Case> const cases{
        {kSignedIn, true, true, false, true, nullptr},
        {kSignedIn, false, true, false, false, "execution_policy_unverified"},
        {kSignedIn, true, false, false, false, "execution_policy_unverified"},
        {kSignedIn, true, true, true, false, "journal_recovery_required"},
        {kSignedIn, false, false, true, false, "journal_recovery_required"},
        // Without a usable account nothing is reported as blocking, whatever the flags say.
        {{{"account", nullptr}}, true, true, true, false, nullptr},
        {kApiKey, false, false, false, false, nullptr},
    };
    create();
    for (auto const& c : cases) {
        set_flags(c.runtime_ready, c.policy_verified, c.recovery_required);
        auto const readiness = assemble(c.answer);
        auto const where = ::testing::Message() << c.answer << " " << c.runtime_ready << c.policy_verified
                                                << c.recovery_required;
        EXPECT_EQ(readiness["execution_ready"], c.ready) << where;
        EXPECT_EQ(readiness["runtime_ready"], c.runtime_ready) << where;
        EXPECT_EQ(readiness["recovery_required"], c.recovery_required) << where;
        EXPECT_EQ(readiness["execution_policy"]["verified"], c.policy_verified) << where;
        Json const& blocker = readiness["execution_blocker"];
        if (c.blocker_code.is_null()) {
            EXPECT_TRUE(blocker.is_null()) << where;
            continue;
        }
        Json const expected{
            {"code", c.blocker_code},
            {"message", "Tu cuenta está conectada. El motor todavía no confirmó la configuración de ejecución o "
                        "necesita recuperar una operación."},
            {"next_action", "Tu cuenta y borrador se conservan. Una operación sin confirmar se consulta antes de "
                            "continuar, sin volver a enviarla."},
            {"user_action_available", false}};
        EXPECT_TRUE(json_strict_equal(blocker, expected)) << where << " " << blocker;
    }
}

TEST_F(EngineReadiness, ASignInInProgressShowsOnlyForTheLiveConnectionAndItsOwnLogin)
{
    struct Case {
        char const* name;
        Json answer;
        bool pending_login;        // "login-1" on the live connection
        bool marker;               // a start request unconfirmed on the live connection
        bool marker_elsewhere;     // ... on an earlier connection
        std::optional<std::pair<std::string, bool>> browser;  // login id, on the live connection
        char const* state;
        bool unknown;
        Json browser_state;
    };
    std::vector<Case> const cases{
        {"nothing", kApiKey, false, false, false, {}, "disconnected", false, nullptr},
        {"pending login", kApiKey, true, false, false, {}, "authorizing", false, nullptr},
        {"unconfirmed start", kApiKey, false, true, false, {}, "authorizing", true, nullptr},
        {"unconfirmed start, earlier connection", kApiKey, false, false, true, {}, "disconnected", false, nullptr},
        {"unconfirmed start, login known", kApiKey, true, true, false, {}, "authorizing", false, nullptr},
        {"page opened", kApiKey, true, false, false, std::pair{"login-1", true}, "authorizing", false, "requested"},
        {"page of another login", kApiKey, true, false, false, std::pair{"login-0", true}, "authorizing", false,
         nullptr},
        {"page of an earlier connection", kApiKey, true, false, false, std::pair{"login-1", false}, "authorizing",
         false, nullptr},
        {"page without a pending login", kApiKey, false, false, false, std::pair{"login-1", true}, "disconnected",
         false, nullptr},
        {"signed in meanwhile", kSignedIn, true, true, false, {}, "connected", false, nullptr},
    };
    create();
    for (auto const& c : cases) {
        ConnectionId const live = generation();
        ConnectionId const earlier = ConnectionId::fresh();
        harness->operations().lock()->pending_login =
            c.pending_login ? std::optional(PendingLogin{"login-1", live}) : std::nullopt;
        harness->accounts().login_records()->start_marker =
            LoginStartMarker{c.marker || c.marker_elsewhere, c.marker ? live : earlier};
        harness->accounts().login_records()->browser_state =
            c.browser ? std::optional(LoginBrowserState{c.browser->first, c.browser->second ? live : earlier,
                                                        BrowserOpening::requested})
                      : std::nullopt;

        auto const readiness = assemble(c.answer);
        EXPECT_EQ(readiness["state"], c.state) << c.name;
        EXPECT_EQ(readiness["pending_login_unknown"], c.unknown) << c.name;
        EXPECT_TRUE(json_strict_equal(readiness["authorization_browser_state"], c.browser_state)) << c.name;
        EXPECT_TRUE(json_strict_equal(readiness["pending_login_id"], c.pending_login ? Json("login-1") : Json()))
            << c.name;
    }
}

TEST_F(EngineReadiness, OnlyApprovalsOfRunningTurnsOnTheLiveConnectionAreListed)
{
    create();
    set_flags(true, true, false);
    {
        auto state = harness->operations().lock();
        auto const add_operation = [&](std::string key, std::string thread, std::string turn, TurnState turn_state,
                                       bool stopping) {
            state->operations.emplace(key, Operation{.key = key,
                                                     .thread_id = thread,
                                                     .fingerprint = "f",
                                                     .turn_id = turn,
                                                     .stop_requested = stopping,
                                                     .state = turn_state});
        };
        add_operation("op-1", "t1", "u1", TurnState::in_progress, false);
        add_operation("op-2", "t2", "u2", TurnState::completed, false);
        add_operation("op-3", "t3", "u3", TurnState::in_progress, true);
        ConnectionId const live = state->connection;
        ConnectionId const earlier = ConnectionId::fresh();
        state->pending_approvals = {
            {"b-live", PendingApproval{"t1", "u1", Json(7), Json{{"command", "ls"}}, live}},
            {"a-live", PendingApproval{"t1", "u1", Json(8), Json{{"command", "pwd"}}, live}},
            {"c-completed", PendingApproval{"t2", "u2", Json(9), Json::object(), live}},
            {"d-earlier", PendingApproval{"t1", "u1", Json(10), Json::object(), earlier}},
            {"e-stopping", PendingApproval{"t3", "u3", Json(11), Json::object(), live}},
        };
    }
    EXPECT_EQ(compact_json(assemble()["pending_approvals"]),
              R"([{"data":{"command":"pwd"},"request_id":"a-live","threadId":"t1","turnId":"u1"},)"
              R"({"data":{"command":"ls"},"request_id":"b-live","threadId":"t1","turnId":"u1"}])");
}

TEST_F(EngineReadiness, ModelResponseEvidenceNeedsAVisibleAgentMessageOfACompletedTurn)
{
    create();
    {
        auto state = harness->operations().lock();
        state->operations.emplace("op-1", Operation{.key = "op-1", .thread_id = "t1", .turn_id = "u1",
                                                    .state = TurnState::completed});
        state->operations.emplace("op-2", Operation{.key = "op-2", .thread_id = "t2", .state = TurnState::completed});
        state->operations.emplace("op-3", Operation{.key = "op-3", .thread_id = "t3", .turn_id = "u3",
                                                    .state = TurnState::in_progress});
    }
    auto const event = [](Json thread, Json turn, Json text, std::string type = "agentMessage",
                          std::string method = "item/completed") {
        Json out{{"method", method}, {"thread_id", thread}, {"data", {{"type", type}, {"text", text}}}};
        if (!turn.is_discarded())
            out["turn_id"] = turn;
        return out;
    };
    Json const absent(Json::value_t::discarded);
    struct Case {
        char const* name;
        Json event;
        bool observed;
    };
    std::vector<Case> const cases{
        {"answer of a completed turn", event("t1", "u1", "hola"), true},
        {"spaces and line breaks", event("t1", "u1", "  \r\n\t "), false},
        {"Unicode spaces only", event("t1", "u1", "\u00a0\u2003\u3000"), false},
        {"text after a Unicode space", event("t1", "u1", "\u00a0ok"), true},
        {"text not a text", event("t1", "u1", 5), false},
        {"a user message", event("t1", "u1", "hola", "userMessage"), false},
        {"an item that started", event("t1", "u1", "hola", "agentMessage", "item/started"), false},
        {"another turn", event("t1", "u9", "hola"), false},
        {"no turn for an operation with one", event("t1", nullptr, "hola"), false},
        {"a running turn", event("t3", "u3", "hola"), false},
        {"unknown thread", event("t9", "u1", "hola"), false},
        {"thread not a text", event(1, "u1", "hola"), false},
        {"null turn, operation without one", event("t2", nullptr, "hola"), true},
        {"absent turn, operation without one", event("t2", absent, "hola"), true},
        {"turn not a text, operation without one", event("t2", 2, "hola"), true},
        {"a turn, operation without one", event("t2", "u2", "hola"), false},
    };
    for (auto const& c : cases) {
        // A qualifying event anywhere in the log counts; others around it do not hide it.
        harness->events().restore({event("t9", "u9", "antes"), c.event}, std::nullopt);
        EXPECT_EQ(assemble()["execution_evidence"]["model_response_observed"], c.observed) << c.name;
    }
}

TEST_F(EngineReadiness, EvidenceCountsOnlyUnderTheConfirmedEngineBuild)
{
    create();
    harness->operations().lock()->operations.emplace(
        "op-1", Operation{.key = "op-1", .thread_id = "t1", .turn_id = "u1", .state = TurnState::completed});
    harness->events().restore({Json{{"method", "item/completed"}, {"thread_id", "t1"}, {"turn_id", "u1"},
                                    {"data", {{"type", "agentMessage"}, {"text", "hola"}}}}},
                              std::nullopt);
    std::string const confirmed = harness->codex_runtime().sha256;
    ASSERT_EQ(harness->connection().program().sha256, confirmed);
    Json expected = assemble();
    ASSERT_EQ(expected["execution_evidence"]["model_response_observed"], true);
    expected["execution_evidence"]["model_response_observed"] = false;

    std::string upper = confirmed;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::string const& digest : {upper, confirmed.substr(0, 63), confirmed + "0", std::string(64, '0')}) {
        {
            auto program = harness->connection().program();
            program.sha256 = digest;
            harness->connection().set_program(std::move(program));
        }
        // Nothing else in the object depends on the check.
        EXPECT_TRUE(json_strict_equal(assemble(), expected)) << digest;
    }
}

TEST_F(EngineReadiness, TheRuntimeLabelCarriesTheManifestVersion)
{
    EXPECT_EQ(engine_runtime_label(R"({"version":"1.2.3","target":"x"})"), "codex 1.2.3");
    EXPECT_EQ(engine_runtime_label(R"({"version":3})"), "codex unknown");
    EXPECT_EQ(engine_runtime_label("{}"), "codex unknown");
    EXPECT_EQ(engine_runtime_label("not json"), "codex ");
}

}  // namespace
}  // namespace zolk::harness

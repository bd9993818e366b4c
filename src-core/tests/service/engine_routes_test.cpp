#include "service/routes/engine_routes.hpp"

#include <chrono>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "async/async_mutex.hpp"
#include "engine_route_fixture.hpp"
#include "harness/connection/engine_queries.hpp"
#include "app_store/rows.hpp"
#include "service/dispatch/action_dispatcher.hpp"
#include "service/engine/engine_readiness.hpp"
#include "service/open_service.hpp"

namespace zolk::service {
namespace {

namespace asio = boost::asio;
namespace step = zolk::testing::fake_step;
using namespace std::chrono_literals;
using zolk::testing::is_error;

constexpr char const* kFieldsOutside = "Campos fuera del contrato.";
constexpr char const* kMissingField = "Falta un campo válido.";

Json catalogue()
{
    return Json{{"data",
                 {{{"model", "gpt-6.1-sol"},
                   {"supportedReasoningEfforts", {{{"reasoningEffort", "low"}}, {{"reasoningEffort", "high"}}}}}}},
                {"nextCursor", nullptr}};
}

struct EngineRoutes : testing::EngineRouteFixture {
    Result<Json> engine(Json const& body) { return call(engine_route, body, "/api/v2/engine"); }
    Result<Json> engine(Json const& body, EngineSwitchSettings const& settings)
    {
        RouteRequest const request{*service, "/api/v2/engine", body, CallerKind::person, {}};
        return run(engine_route_with(request, settings));
    }
    Result<Json> models(Json const& body) { return call(models_route, body, "/api/v2/models"); }
    std::string engine_in_use() { return std::string(harness::engine_name(*harness)); }
    Json engine_file() { return core_file("engine.json").value_or(Json(nullptr)); }
    std::string chat_threads()
    {
        auto lock = ZOLK_ASSERT_OK(service->store().lock());
        return compact_json(
            ZOLK_ASSERT_OK(app_store::query_json(lock.db(), "SELECT id,thread_id FROM desktop_chats ORDER BY id")));
    }
};

TEST_F(EngineRoutes, EveryEngineRuleIsTakenInItsOrder)
{
    struct Case {
        char const* name;
        Json body;
        char const* code = nullptr;  // none: a success
        std::uint16_t status = 0;
        std::string message = {};
        Json answer = nullptr;  // checked when not null
    };
    std::vector<Case> const cases{
        {"install ignores engine", {{"action", "claude_install"}, {"engine", "claude"}}, "not_available", 503,
         "Esta acción todavía no está implementada."},
        {"antigravity install", {{"action", "antigravity_install"}}, "not_available", 503,
         "Esta acción todavía no está implementada."},
        {"claude sign-in", {{"action", "claude_login"}}, "not_available", 503,
         "Esta acción todavía no está implementada."},
        {"code missing", {{"action", "claude_login_code"}, {"engine", "codex"}}, "invalid_input", 400, kMissingField},
        {"code not a text", {{"action", "claude_login_code"}, {"code", 12}}, "invalid_input", 400, kMissingField},
        {"code without its second part", {{"action", "claude_login_code"}, {"code", "abc"}}, "invalid_input", 400,
         "Pega el código completo que muestra la página, con su parte después de «#»."},
        {"code with no sign-in running", {{"action", "claude_login_code"}, {"code", "abc#def"}}, "login_not_running",
         409, "Empieza otra vez el inicio de sesión."},
        {"cancel", {{"action", "claude_login_cancel"}}, nullptr, 0, {}, {{"state", "cancelled"}}},
        {"reopen with none running", {{"action", "claude_login_reopen"}}, "login_not_running", 409,
         "Empieza otra vez el inicio de sesión."},
        {"unknown action falls to the switch", {{"action", "zap"}}, "invalid_input", 400, kMissingField},
        {"a number action falls through to the auxiliary model", {{"action", 7}, {"auxiliary_model", "opus"}},
         nullptr, 0, {}, {{"applies_on_next_turn", true}, {"auxiliary_model", "opus"}}},
        {"unknown auxiliary model", {{"auxiliary_model", "gpt"}, {"engine", "codex"}}, "invalid_input", 400,
         "Opción desconocida para tareas auxiliares."},
        {"unknown engine", {{"engine", "gemini"}}, "invalid_input", 400, "Motor desconocido."},
        {"engine not a text", {{"engine", 3}}, "invalid_input", 400, kMissingField},
        {"empty body", Json::object(), "invalid_input", 400, kMissingField},
        {"foreign field", {{"engine", "codex"}, {"model", "x"}}, "invalid_input", 400, kFieldsOutside},
        {"not an object", Json::array({"codex"}), "invalid_input", 400, kFieldsOutside},
    };
    open_service();
    for (auto const& c : cases) {
        auto const answer = engine(c.body);
        if (!c.code) {
            ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
            EXPECT_TRUE(json_strict_equal(*answer, c.answer)) << c.name << ": " << *answer;
        } else {
            EXPECT_TRUE(is_error(answer, c.code, c.status, c.message)) << c.name;
        }
    }
    // None of them switched the engine or started one.
    EXPECT_EQ(engine_in_use(), "codex");
    EXPECT_FALSE(engine_file().contains("engine"));
    EXPECT_TRUE(scenario.launch_reports().empty());
}

TEST_F(EngineRoutes, TheAuxiliaryModelIsStoredAloneAndKeepsTheEngineChoice)
{
    open_service();
    ZOLK_ASSERT_OK(engine({{"engine", "claude"}}, testing::fake_engine_switch(1s)));

    auto const answer = ZOLK_ASSERT_OK(engine({{"auxiliary_model", "opus"}, {"engine", "codex"}}));

    EXPECT_EQ(compact_json(answer), R"({"applies_on_next_turn":true,"auxiliary_model":"opus"})");
    EXPECT_EQ(compact_json(engine_file()), R"({"auxiliary_model":"opus","engine":"claude"})");
    EXPECT_EQ(engine_in_use(), "claude");
}

TEST_F(EngineRoutes, APlainSwitchStoresTheChoiceAndRebindsEveryChatWithoutStartingTheEngine)
{
    seed(kInsertChat, "c1", "Uno", "codex-t1", "ready", 1);
    seed(kInsertChat, "c2", "Dos", "codex-t2", "ready", 1);
    seed("INSERT INTO zolk_engine_threads(chat_id,engine,thread_id) VALUES('c1','codex','codex-t1'),"
         "('c1','claude','claude-t1')");
    open_service();

    // `wait` counts only as the JSON true, and a null auxiliary model is no auxiliary choice.
    auto const answer = ZOLK_ASSERT_OK(
        engine({{"engine", "claude"}, {"wait", 1}, {"auxiliary_model", nullptr}}, testing::fake_engine_switch(1s)));

    EXPECT_EQ(compact_json(answer), R"({"applied":true,"engine":"claude","history_unsaved":[],"running":"claude"})");
    EXPECT_EQ(engine_in_use(), "claude");
    EXPECT_EQ(compact_json(engine_file()), R"({"engine":"claude"})");
    EXPECT_EQ(chat_threads(), R"([{"id":"c1","thread_id":"claude-t1"},{"id":"c2","thread_id":null}])");
    EXPECT_TRUE(scenario.launch_reports().empty());
    EXPECT_NE(debug_log_text().find(R"("chats_switched":2,"event":"engine.switch","from":"codex")"), std::string::npos)
        << debug_log_text();

    // Back to Codex, each chat finds its Codex thread again.
    ZOLK_ASSERT_OK(engine({{"engine", "codex"}}, testing::fake_engine_switch(1s)));
    EXPECT_EQ(chat_threads(), R"([{"id":"c1","thread_id":"codex-t1"},{"id":"c2","thread_id":"codex-t2"}])");
}

TEST_F(EngineRoutes, ASwitchIsRefusedWhileAChatWorksAndNothingIsStored)
{
    seed(kInsertChat, "c1", "Informe semanal", "codex-t1", "working", 1);
    open_service();

    for (char const* target : {"claude", "codex"}) {
        auto const answer = engine({{"engine", target}}, testing::fake_engine_switch(1s));
        EXPECT_TRUE(is_error(answer, "engine_busy", 409,
                             "«Informe semanal» está trabajando. Espera a que termine o detenlo, y vuelve a cambiar "
                             "de motor."))
            << target;
    }
    EXPECT_EQ(engine_in_use(), "codex");
    EXPECT_TRUE(engine_file().is_null());
}

// The checked switch, from Claude Code to Codex, with the fake engine standing for Codex.
struct CheckedSwitch : EngineRoutes {
    void SetUp() override
    {
        open_service();
        ZOLK_ASSERT_OK(engine({{"engine", "claude"}}, testing::fake_engine_switch(1s)));
    }
    // The next Codex start answers the account read with these steps.
    void account_read(std::vector<Json> steps)
    {
        zolk::testing::FakeEngineScenario next(scenario.folder());
        next.on("account/read", std::move(steps)).write();
    }
    Result<Json> switch_to_codex(std::chrono::milliseconds wait = 5s)
    {
        return engine({{"engine", "codex"}, {"wait", true}}, testing::fake_engine_switch(wait));
    }
};

TEST_F(CheckedSwitch, AnEngineThatIsNotReadyInTimeIsLeftForTheEngineOfBefore)
{
    struct Case {
        char const* name;
        std::vector<Json> steps;
        std::chrono::milliseconds wait;
        char const* code;
        std::uint16_t status;
        std::string message;  // its beginning
    };
    std::vector<Case> const cases{
        {"signed out", {step::reply(testing::kSignedOut)}, 5s, "engine_not_signed_in", 409,
         "Codex no tiene sesión en Zolk. Añade una cuenta de Codex y vuelve a intentarlo. Sigues con el motor de "
         "antes."},
        {"no answer in time", {}, 300ms, "engine_not_ready", 504,
         "Codex no respondió a tiempo. Sigues con el motor de antes."},
        {"refused", {step::error(-32603, "boom")}, 5s, "engine_not_ready", 409, "Codex no pudo arrancar ("},
    };
    for (auto const& c : cases) {
        account_read(c.steps);
        auto const answer = switch_to_codex(c.wait);
        ASSERT_FALSE(answer.has_value()) << c.name;
        EXPECT_EQ(answer.error().code, c.code) << c.name;
        EXPECT_EQ(answer.error().status, c.status) << c.name;
        EXPECT_TRUE(answer.error().message.starts_with(c.message)) << c.name << ": " << answer.error().message;
        EXPECT_TRUE(answer.error().message.ends_with(". Sigues con el motor de antes.")) << c.name;
        EXPECT_EQ(engine_in_use(), "claude") << c.name;
        EXPECT_EQ(compact_json(engine_file()), R"({"engine":"claude"})") << c.name;
    }
    EXPECT_EQ(scenario.launch_reports().size(), cases.size());
    EXPECT_NE(debug_log_text().find(R"("code":"engine_not_signed_in","event":"engine.switch_back","from":"codex")"),
              std::string::npos);
}

TEST_F(CheckedSwitch, ASignedInReadyEngineIsKeptAndTheReadinessIsReadAgain)
{
    account_read({step::reply(testing::kSignedIn)});
    {
        // A summary of the engine of before, which must not outlive the switch.
        auto guard = service->readiness().engine_state_cache.try_lock();
        service->readiness().cached = CachedEngineState{.stored_at_ms = 1, .summary = Json{{"state", "connected"}}};
    }

    auto const answer = ZOLK_ASSERT_OK(switch_to_codex());

    EXPECT_EQ(compact_json(answer),
              R"({"applied":true,"engine":"codex","history_unsaved":[],"ready":true,"running":"codex"})");
    EXPECT_EQ(engine_in_use(), "codex");
    EXPECT_FALSE(readiness_cached());
}

TEST_F(CheckedSwitch, TheSwitchHoldsTheRouteLockThroughItsWaitWhileAPersonRequestWaitsItsTurn)
{
    // Slower than the abandoned request's patience, within the harness's request timeout.
    account_read({step::sleep_ms(300), step::reply(testing::kSignedIn)});
    auto& route_lock = *service->route_lock();
    std::promise<void> holding;
    std::atomic<bool> switch_done{false};

    // The router's frame: the route lock held for the whole routed request.
    auto switching = asio::co_spawn(
        runtime->executor(),
        [&]() -> asio::awaitable<Result<Json>> {
            auto guard = co_await route_lock.lock();
            holding.set_value();
            Json const body{{"engine", "codex"}, {"wait", true}};
            RouteRequest const request{*service, "/api/v2/engine", body, CallerKind::person, {}};
            auto answer = co_await engine_route_with(request, testing::fake_engine_switch(5s));
            switch_done = true;
            co_return answer;
        },
        asio::use_future);
    holding.get_future().wait();

    Json const empty = Json::object();
    std::atomic<bool> waited_for_switch{false};
    auto waiting = asio::co_spawn(
        runtime->executor(),
        [&]() -> asio::awaitable<Result<Json>> {
            auto answer = co_await dispatch_chat_method(*service, route_lock,
                                                        ServiceRequest{"/api/v2/login/pending", empty, CallerKind::person});
            waited_for_switch = switch_done.load();
            co_return answer;
        },
        asio::use_future);

    // A second request that gives up waiting leaves the queue; the first keeps its place.
    auto abandoned = asio::co_spawn(
        runtime->executor(),
        [&]() -> asio::awaitable<bool> {
            using namespace asio::experimental::awaitable_operators;
            asio::steady_timer timer(co_await asio::this_coro::executor, 80ms);
            auto outcome = co_await (dispatch_chat_method(*service, route_lock,
                                                          ServiceRequest{"/api/v2/login/pending", empty,
                                                                         CallerKind::person}) ||
                                     timer.async_wait(asio::use_awaitable));
            co_return outcome.index() == 1;
        },
        asio::use_future);
    EXPECT_TRUE(abandoned.get());
    EXPECT_EQ(route_lock.waiter_count(), 1u);
    EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);

    auto const switched = switching.get();
    ASSERT_TRUE(switched.has_value()) << switched.error();
    EXPECT_TRUE(json_member(*switched, "ready") == true);
    auto const after = waiting.get();
    EXPECT_TRUE(waited_for_switch.load());
    // The waiting request ran its own course once the lock was free: not a refusal of the wait itself.
    if (!after) {
        EXPECT_NE(after.error().code, "update_transition");
    }
    EXPECT_EQ(route_lock.waiter_count(), 0u);
    EXPECT_TRUE(route_lock.try_lock().has_value());
}

TEST_F(EngineRoutes, ARoleDefaultIsStoredOnlyAfterTheModelCheck)
{
    scenario.on("model/list", {step::reply(catalogue())});
    open_service();

    // A listed model with an announced effort is stored for the engine in use.
    auto const stored = ZOLK_ASSERT_OK(models({{"role", "principal"}, {"model", "gpt-6.1-sol"}, {"effort", "high"}}));
    EXPECT_EQ(compact_json(stored),
              R"({"choice":{"effort":"high","model":"gpt-6.1-sol"},"engine":"codex","role":"principal"})");
    EXPECT_EQ(sent("model/list"), 1u);

    struct Case {
        char const* name;
        Json body;
        char const* code;
        std::uint16_t status;
        std::string message;
        std::size_t listings;  // model/list requests the case adds
    };
    std::vector<Case> const cases{
        {"model not listed", {{"role", "principal"}, {"model", "gpt-9"}}, "default_model_unavailable", 409,
         "El catálogo del motor de Zolk no incluye gpt-9. Esto no confirma una restricción de tu cuenta; comprueba "
         "la versión del motor y su catálogo. Zolk conserva el modelo elegido y no lo sustituirá.",
         1},
        {"effort not announced", {{"role", "principal"}, {"model", "gpt-6.1-sol"}, {"effort", "medium"}},
         "default_reasoning_unavailable", 409,
         "El motor no anuncia el razonamiento solicitado para el modelo predeterminado.", 1},
        {"model a number", {{"role", "principal"}, {"model", 5}}, "invalid_input", 409,
         std::string(kGenericErrorMessage), 0},
        {"role missing after the check", {{"model", "gpt-6.1-sol"}, {"effort", "low"}}, "invalid_input", 400,
         kMissingField, 1},
        {"role unknown", {{"role", "boss"}, {"model", "gpt-6.1-sol"}, {"effort", "low"}}, "invalid_input", 400,
         "Rol desconocido.", 1},
        {"foreign field", {{"role", "principal"}, {"engine", "codex"}}, "invalid_input", 400, kFieldsOutside, 0},
    };
    for (auto const& c : cases) {
        auto const before = sent("model/list");
        EXPECT_TRUE(is_error(models(c.body), c.code, c.status, c.message)) << c.name;
        EXPECT_EQ(sent("model/list"), before + c.listings) << c.name;
    }
    // Every refusal kept the earlier choice.
    EXPECT_EQ(compact_json(core_file("model-settings.json").value()),
              R"({"defaults":{"codex":{"principal":{"effort":"high","model":"gpt-6.1-sol"}}}})");
}

TEST_F(EngineRoutes, ANullModelClearsTheRoleDefaultWithoutAskingTheEngine)
{
    open_service();
    auto const cleared = ZOLK_ASSERT_OK(models({{"role", "agent"}, {"model", nullptr}, {"effort", "high"}}));

    EXPECT_EQ(compact_json(cleared), R"({"choice":null,"engine":"codex","role":"agent"})");
    EXPECT_TRUE(scenario.launch_reports().empty());
}

TEST_F(EngineRoutes, AnEngineThatCannotListItsModelsStoresNothing)
{
    scenario.on("model/list", {step::error(-32603, "catalogue down")});
    open_service();

    auto const refused = models({{"role", "agent"}, {"model", "gpt-6.1-sol"}});

    ASSERT_FALSE(refused.has_value());
    EXPECT_FALSE(core_file("model-settings.json").has_value());
}

}  // namespace
}  // namespace zolk::service

#include "service/engine/engine_switch.hpp"

#include <optional>
#include <string>
#include <variant>

#include "async/blocking_work.hpp"
#include "debug_log/debug_log.hpp"
#include "app_store/app_store.hpp"
#include "harness/accounts/account_status.hpp"
#include "engines/engine_choice_file.hpp"
#include "harness/connection/engine_queries.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/harness.hpp"
#include "history_store/thread_bindings.hpp"
#include "service/engine/busy_reason.hpp"
#include "service/engine/engine_readiness.hpp"
#include "service/service.hpp"
#include "service/service_errors.hpp"

namespace zolk::service {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kKeepPrevious = ". Sigues con el motor de antes.";

void log_switch(Service& service, Json fields)
{
    fields["source"] = "core";
    fields["level"] = "info";
    debug_log::append_debug_log(service.root(), std::move(fields));
}

// Why the new engine cannot be kept, from what its account status read gave within the wait; none when it is
// signed in with its runtime ready.
std::optional<CoreError> readiness_failure(EngineProbe::Received const& received, std::string_view name)
{
    std::string const shown(name);
    if (std::holds_alternative<async::TimedOut>(received))
        return engine_not_ready(shown + " no respondió a tiempo" + std::string(kKeepPrevious), 504);
    if (std::holds_alternative<async::Closed>(received))
        return engine_not_ready(
            shown + " no pudo arrancar (" + std::string(kGenericErrorMessage) + ")" + std::string(kKeepPrevious),
            409);
    auto const& outcome = std::get<ProbeOutcome>(received);
    if (!outcome)
        return engine_not_ready(
            shown + " no pudo arrancar (" + outcome.error().message + ")" + std::string(kKeepPrevious), 409);
    if (json_string_member(*outcome, "state") != "connected")
        return engine_not_signed_in(shown + " no tiene sesión en Zolk. Añade una cuenta de " + shown +
                                    " y vuelve a intentarlo" + std::string(kKeepPrevious));
    auto const runtime_ready = json_member(*outcome, "runtime_ready");
    if (!runtime_ready.is_boolean() || !runtime_ready.get<bool>())
        return engine_not_ready(shown + " todavía no está listo" + std::string(kKeepPrevious), 409);
    return std::nullopt;
}

// Stores each chat's bound thread as its thread with `engine`, replacing an older one.
Result<void> keep_bound_threads(app_store::AppStore& store, std::string_view engine)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    ZOLK_TRY(lock->execute("INSERT INTO zolk_engine_threads(chat_id,engine,thread_id) SELECT id,?1,thread_id FROM "
                           "desktop_chats WHERE thread_id IS NOT NULL ON CONFLICT(chat_id,engine) DO UPDATE SET "
                           "thread_id=excluded.thread_id",
                           engine));
    return {};
}

}  // namespace

std::string_view engine_display_name(std::string_view engine)
{
    if (engine == "claude")
        return "Claude Code";
    if (engine == "antigravity")
        return "Antigravity";
    return "Codex";
}

asio::awaitable<Result<Json>> switch_engine(Service& service, std::string_view requested,
                                            EngineSwitchSettings const& settings)
{
    auto const engine = engines::known_engine_name(requested);
    if (!engine)
        co_return std::unexpected(invalid_input("Motor desconocido."));
    auto const busy = co_await async::run_blocking([&service] { return any_work_running(service); });
    if (!busy)
        co_return std::unexpected(busy.error());
    if (*busy)
        co_return std::unexpected(co_await async::run_blocking([&service] { return engine_busy_error(service); }));

    auto& harness = *service.harness();
    std::string const previous(harness::engine_name(harness));
    bool const changed = previous != *engine;
    std::optional<engines::EngineProgram> program;
    if (changed) {
        auto resolved = settings.program_for(*engine, harness.codex_runtime());
        if (!resolved)
            co_return std::unexpected(std::move(resolved).error());
        program = std::move(*resolved);
    }
    auto const stored = engines::update_engine_file(service.root(), [&](Json& file) { file["engine"] = *engine; });
    if (!stored)
        co_return std::unexpected(stored.error());

    std::uint64_t chats_switched = 0;
    if (changed) {
        // The program is replaced before the engine stops, so a connection made after the stop starts the new one.
        harness.connection().switch_program(std::move(*program), engines::declared_engine_capabilities(*engine));
        co_await harness::stop_engine(harness);
        // Every chat keeps its thread with the engine it leaves, so that coming back finds it again.
        auto const kept = co_await async::run_blocking([&] { return keep_bound_threads(service.store(), previous); });
        if (!kept)
            co_return std::unexpected(kept.error());
        auto const moved = co_await async::run_blocking(
            [&] { return history_store::switch_chat_threads_to_engine(service.store(), *engine); });
        if (!moved)
            co_return std::unexpected(moved.error());
        chats_switched = *moved;
    }
    log_switch(service, Json{{"event", "engine.switch"},
                             {"from", previous},
                             {"to", *engine},
                             {"chats_switched", chats_switched}});
    co_return Json{{"applied", true}, {"engine", *engine}, {"history_unsaved", Json::array()}, {"running", *engine}};
}

asio::awaitable<Result<Json>> switch_engine_checked(Service& service, std::string_view requested,
                                                    EngineSwitchSettings const& settings)
{
    std::string const previous(harness::engine_name(*service.harness()));
    auto answer = co_await switch_engine(service, requested, settings);
    if (!answer)
        co_return answer;
    std::string const engine = json_string_member(*answer, "engine").value_or(std::string(requested));
    if (engine == previous)
        co_return answer;

    // The status read runs as a task of its own: when the wait ends first, the switch back stops that engine and
    // the read ends with it.
    auto probe = EngineProbe::spawn(service.harness()->executor(), harness::engine_account_status(service.harness()));
    auto const received = co_await probe.wait_for(settings.ready_wait);
    auto failure = readiness_failure(received, engine_display_name(engine));
    if (!failure) {
        co_await reset_engine_state_cache(service.readiness());
        (*answer)["ready"] = true;
        co_return answer;
    }

    log_switch(service, Json{{"event", "engine.switch_back"}, {"from", engine}, {"to", previous},
                             {"code", failure->code}});
    auto back = co_await switch_engine(service, previous, settings);
    if (!back)
        co_return std::unexpected(engine_switch_back_failed(
            std::string(engine_display_name(engine)) + " no quedó listo y Zolk no pudo volver a " +
                std::string(engine_display_name(previous)) + ". Elige el motor otra vez en Configuración."));
    co_return std::unexpected(std::move(*failure));
}

}  // namespace zolk::service

#include "service/engine/engine_readiness.hpp"

#include <exception>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/co_spawn.hpp>

#include "harness/accounts/account_status.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kProbeFailedNotice = "No se pudo comprobar el motor.";

// Marks the probe as ended however its task ends: answered, thrown or destroyed with its executor.
class FinishedOnExit {
public:
    explicit FinishedOnExit(std::shared_ptr<std::atomic<bool>> finished) : m_finished(std::move(finished)) {}
    FinishedOnExit(FinishedOnExit const&) = delete;
    FinishedOnExit& operator=(FinishedOnExit const&) = delete;
    ~FinishedOnExit() { m_finished->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> m_finished;
};

asio::awaitable<void> run_probe(asio::awaitable<ProbeOutcome> work, async::OneShot<ProbeOutcome>::Sender answer,
                                std::shared_ptr<std::atomic<bool>> finished)
{
    FinishedOnExit const mark(std::move(finished));
    auto outcome = co_await std::move(work);
    answer.send(std::move(outcome));
}

bool is_connected(Json const& summary) { return json_string_member(summary, "state") == "connected"; }

// The cached summary of any age, or the bare "unavailable" state, with execution refused: nothing may start while
// an update is applied.
Json update_form(CachedEngineState const& cached)
{
    Json answer = cached.stored_at_ms ? cached.summary : Json{{"state", "unavailable"}};
    if (!answer.is_object())
        answer = Json{{"state", "unavailable"}};
    answer["execution_ready"] = false;
    return answer;
}

Json failure_form(std::string_view notice, std::string_view code)
{
    return Json{{"state", "unavailable"},
                {"runtime_ready", false},
                {"execution_ready", false},
                {"execution_verified", false},
                {"pending_approvals", Json::array()},
                {"notice", notice},
                {"code", code}};
}

bool is_young(ReadinessSettings const& settings, Clock const& clock, CachedEngineState const& cached)
{
    if (!cached.stored_at_ms)
        return false;
    auto const elapsed = clock.now_unix_ms() - *cached.stored_at_ms;
    // A clock set back makes the age unknowable: ask the engine again rather than trust the old summary.
    return elapsed >= 0 && elapsed < settings.reuse_window.count();
}

void put_back(EngineReadinessCache& readiness, EngineProbe probe)
{
    // A handle found in the slot is let go outside the lock; its task is not stopped.
    auto displaced = readiness.engine_probe.exchange(std::move(probe));
}

}  // namespace

EngineProbe EngineProbe::spawn(asio::any_io_executor const& executor, asio::awaitable<ProbeOutcome> work)
{
    auto [sender, receiver] = async::OneShot<ProbeOutcome>::create();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    asio::co_spawn(executor, run_probe(std::move(work), std::move(sender), finished),
                   [](std::exception_ptr const&) {
                       // A failed task is told to its waiter as a closed channel.
                   });
    return EngineProbe(std::move(receiver), std::move(finished));
}

asio::awaitable<EngineProbe::Received> EngineProbe::wait_for(std::chrono::steady_clock::duration timeout)
{
    co_return co_await m_outcome.receive_for(timeout);
}

asio::awaitable<ProbeOutcome> engine_state_probe(std::shared_ptr<harness::Harness> harness)
{
    auto outcome = co_await harness::engine_account_status(std::move(harness));
    co_return outcome;
}

asio::awaitable<Json> read_engine_state(EngineReadinessCache& readiness, std::shared_ptr<harness::Harness> harness,
                                        update::UpdateGate& update_gate, Freshness freshness)
{
    auto const cache_guard = co_await readiness.engine_state_cache.lock();
    auto& cached = readiness.cached;

    if (update::update_gate_applying(update_gate)) {
        Json answer = update_form(cached);
        answer["runtime_ready"] = false;
        co_return answer;
    }
    if (freshness == Freshness::MayReuse && is_young(readiness.settings, readiness.clock, cached))
        co_return cached.summary;

    std::optional<Json> previous;
    if (cached.stored_at_ms && is_connected(cached.summary))
        previous = cached.summary;

    auto taken = readiness.engine_probe.exchange(std::nullopt);
    bool const was_running = taken && taken->running();
    auto const spawn_new = [&] {
        auto const executor = harness->executor();
        return EngineProbe::spawn(executor, engine_state_probe(std::move(harness)));
    };
    EngineProbe probe = taken ? std::move(*taken) : spawn_new();

    EngineProbe::Received received{async::Closed{}};
    if (!previous) {
        received = co_await probe.wait_for(std::chrono::steady_clock::duration::max());
    } else if (was_running) {
        put_back(readiness, std::move(probe));
        co_return *previous;
    } else {
        received = co_await probe.wait_for(readiness.settings.probe_wait);
        if (std::holds_alternative<async::TimedOut>(received)) {
            put_back(readiness, std::move(probe));
            co_return *previous;
        }
    }

    Json answer;
    if (auto* outcome = std::get_if<ProbeOutcome>(&received)) {
        if (outcome->has_value()) {
            answer = std::move(**outcome);
        } else if (outcome->error().code == harness::kUncertain && previous) {
            // An unconfirmed answer says nothing new: the good summary stays, and the next read asks again.
            co_return *previous;
        } else {
            answer = failure_form(outcome->error().message, outcome->error().code);
        }
    } else {
        answer = failure_form(kProbeFailedNotice, "uncertain");
    }

    readiness.last_engine_state.exchange(answer);
    cached.stored_at_ms = readiness.clock.now_unix_ms();
    cached.summary = answer;
    co_return answer;
}

asio::awaitable<Json> bootstrap_engine_state(EngineReadinessCache& readiness, std::shared_ptr<harness::Harness> harness,
                                             update::UpdateGate& update_gate, async::AsyncMutex& operation_lock,
                                             Freshness freshness)
{
    if (update::update_gate_applying(update_gate)) {
        auto const cache_guard = co_await readiness.engine_state_cache.lock();
        co_return update_form(readiness.cached);
    }
    if (freshness == Freshness::MayReuse && !operation_lock.try_lock()) {
        if (auto published = last_engine_state(readiness))
            co_return std::move(*published);
    }
    auto const operation_guard = co_await operation_lock.lock();
    co_return co_await read_engine_state(readiness, std::move(harness), update_gate, freshness);
}

asio::awaitable<void> reset_engine_state_cache(EngineReadinessCache& readiness)
{
    auto const cache_guard = co_await readiness.engine_state_cache.lock();
    readiness.cached = CachedEngineState{};
}

std::optional<Json> last_engine_state(EngineReadinessCache& readiness)
{
    return *readiness.last_engine_state.lock();
}

}  // namespace zolk::service

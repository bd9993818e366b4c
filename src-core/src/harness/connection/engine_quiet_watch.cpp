#include "harness/connection/engine_quiet_watch.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine_quiet/quiet_tracker.hpp"
#include "harness/journal/event_log.hpp"
#include "harness/harness.hpp"

namespace zolk::harness {

namespace asio = boost::asio;

namespace {

std::uint64_t now_ms(Harness& harness)
{
    return static_cast<std::uint64_t>(std::max<std::int64_t>(harness.clock().now_unix_ms(), 0));
}

// Quiet items are the harness's own: they skip the live assistant messages, and the journal is left to the
// events around them.
void record_quiet_event(Harness& harness, engine_state::ConnectionId const& generation,
                        engine_quiet::QuietNotification notification)
{
    (void)record_harness_event(harness,
                               {.method = notification.method,
                                .thread_id = notification.thread_id,
                                .turn_id = std::move(notification.turn_id),
                                .data = std::move(notification.data),
                                .generation = generation},
                               LiveItems::Skip);
}

bool turn_operation_settled(engine_state::EngineState const& state, std::string_view thread_id,
                            std::string_view turn_id)
{
    for (auto const& [key, operation] : state.operations) {
        if (operation.thread_id == thread_id && operation.turn_id == turn_id &&
            engine_state::is_settled(operation.state))
            return true;
    }
    return false;
}

asio::awaitable<void> quiet_watch(std::weak_ptr<Harness> weak, std::chrono::milliseconds period)
{
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(period);
        auto [error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        if (error)
            co_return;
        auto harness = weak.lock();
        if (!harness)
            co_return;
        (void)check_quiet_turns(*harness);
    }
}

}  // namespace

void note_engine_activity(Harness& harness, engine_state::ConnectionId const& generation, std::string_view method,
                          std::string_view thread_id, std::optional<std::string> const& turn_id, Json const& data)
{
    auto quiet = harness.quiet_turns().lock();
    auto closed = engine_quiet::observe_engine_event(*quiet, method, thread_id, turn_id, data, now_ms(harness));
    // Recorded under the quiet lock, so a round of the watch cannot slip its "item/started" in after this close.
    if (closed)
        record_quiet_event(harness, generation, std::move(*closed));
}

std::size_t check_quiet_turns(Harness& harness)
{
    auto const now = now_ms(harness);
    auto quiet = harness.quiet_turns().lock();
    std::vector<engine_quiet::QuietNotification> started;
    engine_state::ConnectionId generation;
    {
        auto state = harness.operations().lock();
        generation = state->connection;
        started = engine_quiet::detect_quiet_turns(
            *quiet, now,
            [&](std::string_view thread_id, std::string_view turn_id) {
                return turn_operation_settled(*state, thread_id, turn_id);
            },
            harness.settings().quiet_after);
    }
    for (auto& notification : started)
        record_quiet_event(harness, generation, std::move(notification));
    return started.size();
}

void start_engine_quiet_watch(std::shared_ptr<Harness> const& harness)
{
    if (!harness || !harness->executor())
        return;
    asio::co_spawn(harness->executor(), quiet_watch(harness, harness->settings().quiet_check), asio::detached);
}

}  // namespace zolk::harness

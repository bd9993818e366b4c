#include "service/engine/chat_turn_stop.hpp"

#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app_store/chat_activity.hpp"
#include "app_store/chat_deliveries.hpp"
#include "async/blocking_work.hpp"
#include "engine_state/engine_state.hpp"
#include "foundation/core_error.hpp"
#include "goals/goal_stop_pause.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/turns/steer_interrupt.hpp"
#include "service/sync/action_reconciliation.hpp"
#include "service/service.hpp"
#include "subagent_callbacks/subagent_callback_store.hpp"
#include "subagents_harness/subagent_interrupt.hpp"

namespace zolk::service {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kStoppingKind = "stopping";
constexpr std::string_view kStoppingText = "Interrupción solicitada; esperando confirmación";

struct TargetTurn {
    std::string operation_id;
    std::string turn_id;
};

// The newest listed operation that runs with a turn; one still waiting for its turn id is passed over.
std::optional<TargetTurn> running_turn(Json const& chat)
{
    auto const& actions = json_member(chat, "actions");
    if (!actions.is_array())
        return std::nullopt;
    for (auto const& action : actions) {
        if (json_text_member(action, "status") != "running")
            continue;
        auto turn = json_string_member(action, "turn_id");
        if (!turn)
            continue;
        return TargetTurn{.operation_id = json_string_member(action, "id").value_or(""), .turn_id = std::move(*turn)};
    }
    return std::nullopt;
}

// A delivered operation's thread and turn when its turn is live on the harness's current connection and not
// already being stopped; looked up and copied under the state lock, which is released before any wait.
std::optional<std::pair<std::string, std::string>> live_delivered_turn(harness::Harness& harness,
                                                                       std::string_view operation_key)
{
    auto state = harness.operations().lock();
    auto const found = state->operations.find(operation_key);
    if (found == state->operations.end() || !found->second.turn_id)
        return std::nullopt;
    auto const& operation = found->second;
    if (!engine_state::engine_turn_is_live(*state, state->connection, operation.thread_id, *operation.turn_id))
        return std::nullopt;
    return std::pair{operation.thread_id, *operation.turn_id};
}

// One after another; a delegated chat may have moved on by itself, so a refusal does not stop the others.
asio::awaitable<void> stop_delivered_turns(Service& service, std::vector<std::string> keys)
{
    for (auto const& key : keys) {
        auto const live = live_delivered_turn(*service.harness(), key);
        if (!live)
            continue;
        auto const ignored = co_await harness::interrupt_turn(service.harness(), live->first, live->second);
        (void)ignored;
    }
}

}  // namespace

asio::awaitable<Result<void>> interrupt_chat_turn(Service& service, Json chat)
{
    auto const record_id = json_string_member(chat, "id");
    // The goal pauses before any check: a stop the harness refuses still means the person wants the work to rest.
    if (record_id)
        goals::pause_chat_goal_on_stop(service.harness()->core_dir(), *record_id);

    auto const target = running_turn(chat);
    if (!target)
        co_return std::unexpected(harness::stale_turn());
    std::string const chat_id = record_id.value_or("");
    std::string const thread = json_string_member(chat, "thread_id").value_or("");

    auto interrupted = co_await harness::interrupt_turn(service.harness(), thread, target->turn_id);
    if (!interrupted && interrupted.error().code != harness::kStaleTurn)
        co_return std::unexpected(std::move(interrupted).error());
    // A turn that had already ended (the harness sent nothing) or that the harness no longer knows is settled by
    // the chat's reconciliation; then there is nothing left to stop.
    auto settled = co_await async::run_blocking(
        [&] { return reconcile_chat_actions(service.store(), *service.harness(), chat_id, SettleMissing::Yes); });
    ZOLK_CO_TRY(settled);
    if (*settled)
        co_return Result<void>{};
    if (!interrupted)
        co_return std::unexpected(std::move(interrupted).error());

    subagents_harness::interrupt_subagents(service.harness(), thread);
    auto delivered = co_await async::run_blocking([&]() -> Result<std::vector<std::string>> {
        ZOLK_TRY(subagent_callbacks::cancel_pending_subagent_callbacks(service.subagent_callbacks(), thread,
                                                                       std::nullopt));
        return app_store::list_descendant_deliveries(service.store(), target->operation_id);
    });
    ZOLK_CO_TRY(delivered);
    co_await stop_delivered_turns(service, std::move(*delivered));

    app_store::ActivityEntry const stopping{.chat_id = chat_id,
                                            .kind = kStoppingKind,
                                            .text = kStoppingText,
                                            .turn_id = target->turn_id,
                                            .source_event_id = std::nullopt};
    co_return co_await async::run_blocking([&] { return app_store::append_chat_activity(service.store(), stopping); });
}

asio::awaitable<std::optional<Result<void>>> interrupt_chat_turn_within(Service& service, Json chat,
                                                                        std::chrono::milliseconds limit)
{
    auto const executor = co_await asio::this_coro::executor;
    asio::steady_timer deadline(executor, limit);
    // The first to finish wins; the other is cancelled where it waits (an engine request, or the timer).
    auto [order, stop_error, stopped, timer_error] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, interrupt_chat_turn(service, std::move(chat)), asio::deferred),
            deadline.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)timer_error;
    if (order[0] != 0 || stop_error)
        co_return std::nullopt;
    co_return std::move(stopped);
}

}  // namespace zolk::service

#include "service/engine/engine_tasks.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "async/async_mutex.hpp"
#include "async/blocking_work.hpp"
#include "foundation/boot_trace.hpp"
#include "harness/accounts/account_status.hpp"
#include "harness/harness.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace asio = boost::asio;

namespace {

constexpr std::array<std::string_view, 3> kRecordedBrowserMethods = {"browser/action", "browser/presentation",
                                                                     "browser/permissions"};

bool is_recorded_method(std::string_view method)
{
    return std::ranges::find(kRecordedBrowserMethods, method) != kRecordedBrowserMethods.end();
}

// The event belongs to the live connection and to the turn the engine state records for its thread; an action or
// a presentation also needs that turn to be running still, while a permission change of a finished turn is kept.
bool belongs_to_recorded_turn(harness::Harness& harness, BrowserHostEvent const& event)
{
    auto state = harness.operations().lock();
    if (event.generation != state->connection)
        return false;
    bool const recorded = std::ranges::any_of(state->operations, [&](auto const& entry) {
        auto const& operation = entry.second;
        return operation.thread_id == event.thread_id && operation.turn_id && *operation.turn_id == event.turn_id;
    });
    if (!recorded)
        return false;
    if (event.method == "browser/permissions")
        return true;
    return engine_state::engine_turn_is_live(*state, event.generation, event.thread_id, event.turn_id);
}

}  // namespace

asio::awaitable<ProbeOutcome> engine_warmup_probe(std::shared_ptr<harness::Harness> harness)
{
    auto outcome = co_await harness::engine_account_status(std::move(harness));
    boot_trace_mark("engine_answered");
    co_return outcome;
}

asio::awaitable<void> stop_chat_from_viewer(std::shared_ptr<Service> service, std::string chat_id)
{
    // FIXME: reading the chat's live record and interrupting its running turn come with the chat views and the
    // send path; until then a stop asked from a viewer page leaves the chat as it is.
    (void)service;
    (void)chat_id;
    co_return;
}

artifact_preview::ViewerStopHook viewer_stop_hook(std::weak_ptr<Service> weak)
{
    return [weak = std::move(weak)](std::string const& chat_id) {
        auto service = weak.lock();
        if (!service)
            return;
        auto const executor = service->harness()->executor();
        if (!executor)
            return;
        asio::co_spawn(executor, stop_chat_from_viewer(std::move(service), chat_id), asio::detached);
    };
}

asio::awaitable<void> record_browser_host_event(std::shared_ptr<harness::Harness> harness,
                                                std::shared_ptr<async::AsyncMutex> browser_event_lock,
                                                BrowserHostEvent event, ChatOfThread chat_of_thread)
{
    auto const held = co_await browser_event_lock->lock();
    if (!is_recorded_method(event.method) || !belongs_to_recorded_turn(*harness, event))
        co_return;
    if (event.chat_id.empty() && chat_of_thread) {
        // The chat of a thread is a store read.
        event.chat_id = co_await async::run_blocking(
            [&chat_of_thread, &event] { return chat_of_thread(event.thread_id).value_or(std::string()); });
    }
    (void)harness->events().append_browser_event(event);
}

browser_tools_mcp::BrowserNoticeSink browser_host_event_hook(std::weak_ptr<harness::Harness> weak,
                                                             std::shared_ptr<async::AsyncMutex> browser_event_lock,
                                                             ChatOfThread chat_of_thread)
{
    return [weak = std::move(weak), lock = std::move(browser_event_lock), chat_of_thread = std::move(chat_of_thread)](
               browser_tools_mcp::TurnBrowserKey const& turn, std::string_view method, Json const& payload) {
        auto harness = weak.lock();
        if (!harness || !harness->executor())
            return;
        BrowserHostEvent event{.method = std::string(method),
                               .chat_id = {},
                               .thread_id = turn.thread_id,
                               .turn_id = turn.turn_id,
                               .generation = turn.generation,
                               .data = payload};
        auto const executor = harness->executor();
        asio::co_spawn(executor,
                       record_browser_host_event(std::move(harness), lock, std::move(event), chat_of_thread),
                       asio::detached);
    };
}

asio::awaitable<std::optional<async::AsyncMutex::Guard>> wait_operation_lock(Service& service)
{
    co_return co_await service.operation_lock()->lock_for(kServiceSignalWait);
}

}  // namespace zolk::service

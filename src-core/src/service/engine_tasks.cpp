#include "service/engine_tasks.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "foundation/boot_trace.hpp"
#include "harness/account_status.hpp"
#include "harness/harness.hpp"
#include "harness/journal_persistence.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace asio = boost::asio;

namespace {

constexpr std::array<std::string_view, 3> kRecordedBrowserMethods = {"browser/action", "browser/presentation",
                                                                     "browser/permissions"};

// The keys of a browser event's data that reach the event log; anything else the browser tools carry (page
// contents, scripts) stays out of it.
constexpr std::array<std::string_view, 11> kRecordedDataKeys = {
    "request_id", "status",      "action",          "input",          "tab_id",     "operation_id",
    "browser_request_id", "script_call_id", "error_code", "duration_ms", "outcome"};

bool is_recorded_method(std::string_view method)
{
    return std::ranges::find(kRecordedBrowserMethods, method) != kRecordedBrowserMethods.end();
}

// The event belongs to the live connection and to the turn the engine state records for its thread; an action or
// a presentation also needs that turn to be running still, while a permission change of a finished turn is kept.
bool belongs_to_recorded_turn(harness::Harness& harness, BrowserHostEvent const& event)
{
    auto state = harness.state.lock();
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

Json recorded_data(Json const& data)
{
    Json kept = Json::object();
    if (!data.is_object())
        return kept;
    for (auto const key : kRecordedDataKeys) {
        auto const found = data.find(key);
        if (found == data.end())
            continue;
        if (found->is_boolean() || found->is_number() || found->is_string())
            kept[std::string(key)] = *found;
    }
    return kept;
}

// Appends the event under the log's lock with the id drawn there, so ids enter the log in increasing order, and
// publishes it the way every harness event is published.
void append_browser_event(harness::Harness& harness, BrowserHostEvent const& event)
{
    Json recorded;
    {
        auto log = harness.events.lock();
        recorded = Json{
            {"id", harness.next_event.fetch_add(1)},
            {"method", event.method},
            {"chat_id", event.chat_id},
            {"thread_id", event.thread_id},
            {"turn_id", event.turn_id},
            {"generation", event.generation.text()},
            {"visibility", "public"},
            {"source", "Zolk browser host"},
            {"received_at_ms", std::max<std::int64_t>(harness.clock.now_unix_ms(), 0)},
            {"data", recorded_data(event.data)},
        };
        while (log->size() >= harness::kEventLogCapacity)
            log->pop_front();
        log->push_back(recorded);
    }
    harness.event_feed.send(std::move(recorded));
    harness::mark_journal_dirty(harness);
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
        auto const executor = service->harness->executor;
        if (!executor)
            return;
        asio::co_spawn(executor, stop_chat_from_viewer(std::move(service), chat_id), asio::detached);
    };
}

asio::awaitable<void> record_browser_host_event(std::shared_ptr<harness::Harness> harness,
                                                std::shared_ptr<async::AsyncMutex> browser_event_lock,
                                                BrowserHostEvent event)
{
    auto const held = co_await browser_event_lock->lock();
    if (!is_recorded_method(event.method) || !belongs_to_recorded_turn(*harness, event))
        co_return;
    append_browser_event(*harness, event);
}

browser_tools_mcp::BrowserNoticeSink browser_host_event_hook(std::weak_ptr<harness::Harness> weak,
                                                             std::shared_ptr<async::AsyncMutex> browser_event_lock)
{
    return [weak = std::move(weak), lock = std::move(browser_event_lock)](
               browser_tools_mcp::TurnBrowserKey const& turn, std::string_view method, Json const& payload) {
        auto harness = weak.lock();
        if (!harness || !harness->executor)
            return;
        // FIXME: the browser tools' turn notices do not name the chat yet; the event is recorded with an empty
        // chat id until they do.
        BrowserHostEvent event{.method = std::string(method),
                               .chat_id = {},
                               .thread_id = turn.thread_id,
                               .turn_id = turn.turn_id,
                               .generation = turn.generation,
                               .data = payload};
        auto const executor = harness->executor;
        asio::co_spawn(executor, record_browser_host_event(std::move(harness), lock, std::move(event)),
                       asio::detached);
    };
}

asio::awaitable<std::optional<async::AsyncMutex::Guard>> wait_operation_lock(Service& service)
{
    co_return co_await service.operation_lock->lock_for(kServiceSignalWait);
}

}  // namespace zolk::service

#include "harness/connection/message_dispatch.hpp"

#include <functional>

#include "async/blocking_work.hpp"
#include "harness/accounts/account_notices.hpp"
#include "harness/connection/engine_io.hpp"
#include "harness/connection/engine_quiet_watch.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/journal/event_log.hpp"
#include "harness/turns/event_operations.hpp"
#include "harness/harness.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "harness/turns/turn_notifications.hpp"

namespace zolk::harness {

namespace asio = boost::asio;
using engine_state::ConnectionId;

namespace {

// Thread notifications that become events (every other method is dropped).
bool records_event(std::string_view method)
{
    return method == "turn/started" || method == "turn/completed" || method == "item/started" ||
           method == "item/completed" || method == "item/agentMessage/delta" || method == "thread/goal/updated" ||
           method == "thread/goal/cleared" || method == "thread/backgroundTasks";
}

bool is_thread_method(std::string_view method)
{
    return records_event(method) || method == "thread/status/changed" || method == "thread/tokenUsage/updated";
}

std::string text_member(Json const& object, std::string_view name)
{
    return json_string_member(object, name).value_or(std::string());
}

// A subagent's callback signal is filed with its event, before the callback loop can see the event.
std::function<void(Json const&)> record_signal(Harness& harness)
{
    return [&harness](Json const& event) { harness.threads().file_callback_signal(event); };
}

asio::awaitable<void> answer_server_request(Harness& harness, ConnectionId const& generation, std::string const& method,
                                            Json const& id, Json const& params)
{
    Json answer;
    if (method == "item/commandExecution/requestApproval" || method == "item/fileChange/requestApproval") {
        auto const thread_id = text_member(params, "threadId");
        auto const turn_id = text_member(params, "turnId");
        // A native subagent's turn counts as live while the subagent is working on it.
        bool const live =
            engine_state::engine_turn_is_live(*harness.operations().lock(), generation, thread_id, turn_id) ||
            harness.threads().subagent_turn_active(thread_id, turn_id);
        if (live) {
            (void)record_harness_event(harness,
                                       {.method = "policy/approvalDeclined",
                                        .thread_id = thread_id,
                                        .turn_id = turn_id,
                                        .data = Json{{"type", "policyBoundary"}, {"status", "declined"}},
                                        .generation = generation,
                                        .before_append = record_signal(harness)},
                                       LiveItems::Skip);
            mark_journal_dirty(harness);
        }
        answer = Json{{"id", id}, {"result", {{"decision", "decline"}}}};
    } else {
        answer = Json{{"id", id},
                      {"error", {{"code", kRequestNotEnabledCode}, {"message", kRequestNotEnabledMessage}}}};
    }
    (void)co_await write_engine_frame(harness, generation, answer);
}

void handle_thread_method(Harness& harness, ConnectionId const& generation, std::string const& method,
                          Json const& params)
{
    auto const thread_id = json_string_member(params, "threadId");
    if (!thread_id || !harness.threads().contains(*thread_id))
        return;
    bool const native_subagent = harness.threads().note_subagent_event(*thread_id, method, params);
    if (method == "thread/status/changed") {
        if (native_subagent)
            mark_journal_dirty(harness);
        return;
    }
    auto const turn_id = event_turn_id(json_string_member(params, "turnId"), params);
    auto data = handle_thread_notification(harness, ThreadNotification{.generation = generation,
                                                                       .method = method,
                                                                       .params = params,
                                                                       .thread_id = *thread_id,
                                                                       .turn_id = turn_id,
                                                                       .native_subagent = native_subagent});
    if (!data || !records_event(method))
        return;
    if (!native_subagent)
        note_engine_activity(harness, generation, method, *thread_id, turn_id, *data);
    (void)record_harness_event(harness, {.method = method,
                                         .thread_id = *thread_id,
                                         .turn_id = turn_id,
                                         .data = std::move(*data),
                                         .generation = generation,
                                         .before_append = record_signal(harness)});
    // Like every change the dispatch makes, the journal takes it within one round of the persistence thread: the
    // engine reader never waits for the disk.
    if (method != "item/agentMessage/delta")
        mark_journal_dirty(harness);
}

}  // namespace

asio::awaitable<void> handle_engine_message(Harness& harness, ConnectionId generation, Json message)
{
    auto guard = co_await harness.connection().dispatch_lock().lock();
    if (harness.operations().connection() != generation)
        co_return;

    auto const method = json_string_member(message, "method");
    if (!method) {
        deliver_engine_answer(harness, generation, std::move(message));
        co_return;
    }
    Json const params = message.contains("params") ? message["params"] : Json(nullptr);
    if (*method == "app/list/updated") {
        note_apps_list_updated(harness);
        co_return;
    }
    if (message.contains("id")) {
        co_await answer_server_request(harness, generation, *method, message["id"], params);
        co_return;
    }
    if (*method == "thread/started") {
        // A subagent thread the engine spawned is adopted under its root; any other thread is refused and ignored.
        (void)harness.threads().adopt_subagent(json_member(params, "thread"));
        mark_journal_dirty(harness);
        co_return;
    }
    if (*method == "account/updated" || *method == "account/rateLimits/updated" ||
        (*method == "account/login/completed" && json_string_member(params, "loginId"))) {
        handle_account_notification(harness, generation, *method, params);
        co_return;
    }
    if (*method == "item/agentMessage/delta") {
        // The most frequent message, and one that never writes the journal: handled here without a hop.
        handle_thread_method(harness, generation, *method, params);
    } else if (is_thread_method(*method)) {
        // The others may write the journal: on the blocking pool, still one message at a time under the dispatch
        // lock, so the engine reader's thread never waits on the disk.
        co_await async::run_blocking(
            [&harness, &generation, &method, &params] { handle_thread_method(harness, generation, *method, params); });
    }
}

}  // namespace zolk::harness

#include "subagent_callbacks_service/callback_delivery.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "app_store/chat_activity.hpp"
#include "app_store/operation_status.hpp"
#include "app_store/send_operations.hpp"
#include "app_store/turn_binding.hpp"
#include "async/blocking_work.hpp"
#include "chat_instructions/delegation_rule.hpp"
#include "engine_state/turn_state.hpp"
#include "foundation/core_error.hpp"
#include "foundation/sha256.hpp"
#include "foundation/utf8.hpp"
#include "foundation/uuid.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/threads/thread_resume.hpp"
#include "harness/turns/turn_start.hpp"
#include "subagent_callbacks/subagent_callback_store.hpp"
#include "subagent_callbacks_service/callback_service.hpp"
#include "subagent_callbacks_service/subagent_callbacks_service_errors.hpp"
#include "subagent_callbacks_service/subagent_thread_read.hpp"
#include "subagents_harness/callback_signal_access.hpp"
#include "update/update_gate.hpp"
#include "resources/subagent_callbacks_service.hpp"

namespace zolk::subagent_callbacks_service {

namespace asio = boost::asio;
using subagent_callbacks::SubagentCallback;

namespace {

std::string_view notice_head()
{
    return resources::subagent_callbacks_service_callback_notice_head_txt();
}

std::string_view notice_tail()
{
    return resources::subagent_callbacks_service_callback_notice_tail_txt();
}

// The child's answer to the turn the callback is about: the last assistant message of that turn.
std::optional<Json> public_result_entry(SubagentCallback const& callback, Json const& thread_answer)
{
    Json const& messages = json_member(json_member(thread_answer, "history"), "messages");
    if (!messages.is_array())
        return std::nullopt;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (json_text_member(*it, "role") != "assistant" || json_text_member(*it, "turn_id") != callback.child_turn)
            continue;
        auto const body = json_text_member(*it, "body").value_or("");
        Json entry = Json::object();
        entry["child_thread_id"] = callback.child;
        entry["child_turn_id"] = callback.child_turn;
        entry["parent_thread_id"] = callback.parent;
        entry["public_result"] = utf8_prefix(body, kPublicResultMaxChars);
        return entry;
    }
    return std::nullopt;
}

// Only finished and failed child turns have an answer worth reading; a read that fails leaves that child out.
asio::awaitable<Json> child_results(std::shared_ptr<harness::Harness> harness, std::string const& root,
                                    std::vector<SubagentCallback> const& callbacks)
{
    Json entries = Json::array();
    for (auto const& callback : callbacks) {
        if (callback.kind != "completion" && callback.kind != "failure")
            continue;
        auto answer = co_await read_subagent_thread(harness, root, callback.child);
        if (!answer)
            continue;
        if (auto entry = public_result_entry(callback, *answer))
            entries.push_back(std::move(*entry));
    }
    co_return entries;
}

// The notice text: the delegation rule, then what this turn is and the receipts of every callback it carries.
std::string callback_text(std::vector<SubagentCallback> const& callbacks)
{
    Json receipts = Json::array();
    for (auto const& callback : callbacks)
        receipts.push_back(subagent_callbacks::subagent_callback_json(callback));
    std::string text(chat_instructions::asynchronous_delegation_rule());
    text.push_back('\n');
    text.append(notice_head());
    text.append(compact_json(receipts));
    text.append(notice_tail());
    return text;
}

Json callback_context(std::vector<SubagentCallback> const& callbacks, Json const& results)
{
    Json notice = Json::object();
    notice["kind"] = "application";
    notice["value"] = callback_text(callbacks);
    Json untrusted = Json::object();
    untrusted["kind"] = "untrusted";
    untrusted["value"] = compact_json(results);
    Json context = Json::object();
    context["zolk_native_subagent_callback"] = std::move(notice);
    context["zolk_native_subagent_results"] = std::move(untrusted);
    return context;
}

bool gate_moved(update::UpdateGate& gate, std::uint64_t mark) { return update::update_gate_change_count(gate) != mark; }

// How a start that failed leaves the callbacks. Only a "turn/start" that may have reached the engine leaves the
// outcome unknown; the harness's own record of the operation tells: a refusal before the request recorded nothing
// (or recorded the operation and failed it before sending), while a request that went out and got no usable answer
// left the operation open or bound to a turn.
std::string_view failed_start_state(harness::Harness& harness, std::string const& key, std::string const& root)
{
    auto state = harness.operations().lock();
    auto const it = state->operations.find(key);
    if (it == state->operations.end() || it->second.thread_id != root)
        return "failed";
    if (it->second.state == engine_state::TurnState::failed && !it->second.turn_id)
        return "failed";
    return "uncertain";
}

// Settles the claimed callbacks and the operation alike after the turn did not start; the start's error is not
// the delivery's.
Result<void> settle_unstarted(CallbackService& service, std::string const& operation_id, std::string_view state)
{
    ZOLK_TRY(subagent_callbacks::finish_subagent_callbacks(service.callback_store(), operation_id, state, std::nullopt));
    return app_store::set_action_status(service.app_store(), operation_id, state);
}

Result<void> record_activity(CallbackService& service, CallbackDelivery const& request, std::string const& turn_id,
                             std::string const& operation_id)
{
    Json children = Json::array();
    for (auto const& callback : request.callbacks)
        children.push_back(callback.child);
    Json payload = Json::object();
    payload["children"] = std::move(children);
    Json provenance = Json::object();
    provenance["source"] = "native_subagent_callback";
    provenance["operation_id"] = operation_id;
    provenance["human_authorization"] = false;
    return app_store::append_chat_activity(service.app_store(),
                                           app_store::ActivityEntry{.chat_id = request.chat_id,
                                                                    .kind = "subagent_callback",
                                                                    .text = "Aviso de un encargo",
                                                                    .turn_id = turn_id,
                                                                    .source_event_id = std::nullopt,
                                                                    .payload = std::move(payload),
                                                                    .provenance = std::move(provenance)});
}

}  // namespace

asio::awaitable<Result<void>> deliver_subagent_callbacks(CallbackService& service, CallbackDelivery request)
{
    auto const harness = service.harness();
    auto root_value = json_string_member(request.chat, "thread_id");
    if (!root_value)
        co_return std::unexpected(callback_root_required());
    std::string const root = std::move(*root_value);
    if (subagents_harness::subagents_snapshot(*harness).contains(root))
        co_return std::unexpected(callback_root_required());

    auto instructions = service.build_chat_instructions(request.chat);
    ZOLK_CO_TRY(instructions);
    auto resumed = co_await harness::resume_thread(harness, root, std::move(*instructions));
    ZOLK_CO_TRY(resumed);
    Json const results = co_await child_results(harness, root, request.callbacks);

    // Anything the update gate let through since the loop picked the batch, or an update under way, wins: the
    // batch stays pending, untouched.
    if (update::update_gate_applying(service.update_gate()) || gate_moved(service.update_gate(), request.gate_mark))
        co_return Result<void>{};
    auto identity = co_await service.schedule_identity();
    ZOLK_CO_TRY(identity);
    if (identity->account_key != request.account_key)
        co_return Result<void>{};

    std::string const operation_id = new_uuid_v4();
    std::vector<std::string> ids;
    ids.reserve(request.callbacks.size());
    for (auto const& callback : request.callbacks)
        ids.push_back(callback.id);
    Json const context = callback_context(request.callbacks, results);

    // The claim is where a delivery excludes every other taker: all of the batch or nothing.
    auto claimed = co_await async::run_blocking([&] {
        return subagent_callbacks::claim_subagent_callbacks(service.callback_store(), ids, operation_id);
    });
    ZOLK_CO_TRY(claimed);
    if (!*claimed)
        co_return Result<void>{};

    std::string const payload = compact_json(context);
    // Whether the turn is to start: the operation recorded and the gate still where the loop found it.
    auto prepared = co_await async::run_blocking([&]() -> Result<bool> {
        auto recorded = app_store::record_callback_operation(service.app_store(), request.chat_id, operation_id,
                                                             sha256_hex(payload));
        if (!recorded) {
            ZOLK_TRY(subagent_callbacks::finish_subagent_callbacks(service.callback_store(), operation_id, "failed",
                                                                   std::nullopt));
            return std::unexpected(std::move(recorded).error());
        }
        if (gate_moved(service.update_gate(), request.gate_mark)) {
            ZOLK_TRY(settle_unstarted(service, operation_id, "failed"));
            return false;
        }
        return true;
    });
    ZOLK_CO_TRY(prepared);
    if (!*prepared)
        co_return Result<void>{};

    auto started = co_await start_callback_turn(harness, root, context, operation_id);
    if (!started) {
        auto const state = failed_start_state(*harness, operation_id, root);
        auto settled = co_await async::run_blocking([&] { return settle_unstarted(service, operation_id, state); });
        ZOLK_CO_TRY(settled);
        co_return Result<void>{};
    }
    auto const turn_id = json_string_member(*started, "turn_id");
    if (!turn_id)
        co_return std::unexpected(harness::uncertain());

    co_return co_await async::run_blocking([&]() -> Result<void> {
        ZOLK_TRY(app_store::bind_action_turn(service.app_store(), operation_id, *turn_id));
        auto const turn_state = json_text_member(*started, "state").value_or("uncertain");
        ZOLK_TRY(app_store::set_action_status(service.app_store(), operation_id,
                                              app_store::action_status_of(turn_state), *turn_id));
        ZOLK_TRY(subagent_callbacks::finish_subagent_callbacks(service.callback_store(), operation_id, "delivered",
                                                               *turn_id));
        ZOLK_TRY(record_activity(service, request, *turn_id, operation_id));
        return {};
    });
}

asio::awaitable<Result<Json>> start_callback_turn(std::shared_ptr<harness::Harness> harness, std::string root,
                                                  Json context, std::string operation_id)
{
    // The chat's thread may have become a native subagent since the delivery looked: a subagent's turns are its
    // parent's business, never a callback's.
    if (harness->threads().is_subagent(root))
        co_return std::unexpected(callback_root_required());
    harness::TurnStartRequest start{.input = {},
                                    .additional_context = std::nullopt,
                                    .thread_id = std::move(root),
                                    .payload = compact_json(context),
                                    .client_user_message_id = std::move(operation_id),
                                    .callback_trigger = true};
    start.additional_context = std::move(context);
    co_return co_await harness::start_turn(std::move(harness), std::move(start));
}

}  // namespace zolk::subagent_callbacks_service

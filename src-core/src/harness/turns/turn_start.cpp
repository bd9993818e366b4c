#include "harness/turns/turn_start.hpp"

#include <utility>

#include "engine_state/engine_state.hpp"
#include "engine_state/operation.hpp"
#include "foundation/sha256.hpp"
#include "foundation/uuid.hpp"
#include "harness/accounts/account_status.hpp"
#include "harness/connection/engine_queries.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/execution_policy.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "harness/turns/turn_model.hpp"
#include "harness/turns/turn_state.hpp"

namespace zolk::harness {

namespace asio = boost::asio;
using engine_state::ConnectionId;
using engine_state::TurnState;

namespace {

Result<void> check_arguments(TurnStartRequest const& request)
{
    if (request.input.empty() && !request.callback_trigger)
        return std::unexpected(invalid_input(kGenericErrorMessage, 409));
    if (request.input.size() > kMaxTurnInputItems)
        return std::unexpected(invalid_input(kGenericErrorMessage, 409));
    if (!is_uuid_text(request.client_user_message_id))
        return std::unexpected(invalid_input(kGenericErrorMessage, 409));
    return {};
}

// A value that is not an object becomes the empty object, so members can be merged into it.
Json& context_object(Json& request)
{
    Json& context = request["additionalContext"];
    if (!context.is_object())
        context = Json::object();
    return context;
}

// Every member of `entries` goes into the request's context, replacing a member of the same name.
void merge_context(Json& request, Json const& entries)
{
    Json& context = context_object(request);
    if (!entries.is_object())
        return;
    for (auto const& [name, value] : entries.items())
        context[name] = value;
}

// Nothing reached the engine: the operation is failed, so it keeps no new message off the thread (an operation
// left `sending` would, for the rest of the run, since no notice of the engine ever settles it).
void fail_operation(Harness& harness, std::string const& key)
{
    auto state = harness.operations().lock();
    if (auto it = state->operations.find(key); it != state->operations.end() && engine_state::is_open(it->second.state))
        it->second.state = TurnState::failed;
}

// Fails the operation and writes the journal. Answers `error`, or the journal's error when the write fails.
asio::awaitable<CoreError> mark_failed(Harness& harness, std::string const& key, CoreError error)
{
    fail_operation(harness, key);
    auto persisted = co_await persist_journal_off_io(harness);
    if (!persisted)
        co_return std::move(persisted).error();
    co_return error;
}

// The request may have reached the engine, but no turn was bound to the operation: it must not stay `sending`,
// which no later notice would ever settle; `uncertain` keeps the thread closed until its turns are settled. A
// failed journal write stays pending for the persistence thread.
asio::awaitable<void> mark_uncertain(Harness& harness, std::string const& key)
{
    bool changed = false;
    {
        auto state = harness.operations().lock();
        if (auto it = state->operations.find(key); it != state->operations.end() && it->second.state == TurnState::sending) {
            it->second.state = TurnState::uncertain;
            changed = true;
        }
    }
    if (changed)
        (void)co_await persist_journal_off_io(harness);
}

Json answer_operation(Harness& harness, std::string const& key)
{
    auto state = harness.operations().lock();
    auto const it = state->operations.find(key);
    if (it == state->operations.end())
        return Json(nullptr);
    return engine_state::operation_to_json(it->second);
}

Json turn_request(TurnStartRequest const& request, std::string const& folder)
{
    Json params = Json::object();
    params["threadId"] = request.thread_id;
    params["cwd"] = folder;
    params["input"] = Json(request.input);
    params["clientUserMessageId"] = request.client_user_message_id;
    params["approvalPolicy"] = "never";
    params["sandboxPolicy"] = Json{{"type", "dangerFullAccess"}};
    if (request.callback_trigger) {
        params.erase("clientUserMessageId");
        params["turnTrigger"] = kCallbackTurnTrigger;
    }
    return params;
}

// The usage rows of a started turn; queued, never waited for.
void queue_turn_usage(Harness& harness, std::string const& thread_id, std::string const& turn_id,
                      std::optional<std::string> const& model)
{
    std::string_view const engine = engine_name(harness);
    // FIXME: the measured-input row (the thread's usage with the turn's context) joins here once the usage
    // recorder can measure a turn's input.
    if (engine != "codex")
        return;
    std::optional<std::string> booked = model;
    if (!booked)
        booked = harness.models().engine_model(thread_id);
    std::string const account = active_account_id(harness);
    harness.usage().record_turn_usage(engine, thread_id, turn_id, account, booked);
}

}  // namespace

std::string turn_fingerprint(std::string_view thread_id, std::string_view payload)
{
    std::string bytes;
    bytes.reserve(thread_id.size() + 1 + payload.size());
    bytes.append(thread_id);
    bytes.push_back('\0');
    bytes.append(payload);
    return sha256_hex(bytes);
}

asio::awaitable<Result<Json>> start_turn(std::shared_ptr<Harness> holder, TurnStartRequest request)
{
    Harness& harness = *holder;
    if (auto checked = check_arguments(request); !checked)
        co_return std::unexpected(std::move(checked).error());
    auto owner = check_thread_owner(harness, request.thread_id);
    if (!owner)
        co_return std::unexpected(std::move(owner).error());

    Json policy_query = Json::object();
    policy_query["includeLayers"] = true;
    policy_query["cwd"] = *owner;
    auto policy = co_await engine_request(harness, "config/read", std::move(policy_query));
    if (!policy)
        co_return std::unexpected(std::move(policy).error());
    if (!config_matches_execution_policy(*policy))
        co_return std::unexpected(execution_policy_mismatch());

    std::string const& key = request.client_user_message_id;
    std::string const fingerprint = turn_fingerprint(request.thread_id, request.payload);
    bool already_recorded = false;
    engine_state::RefusalOr<engine_state::Operation> allowed;
    auto const profile_thread =
        harness.threads().contains(request.thread_id) ? engine_state::ProfileThread::yes : engine_state::ProfileThread::no;
    {
        auto state = harness.operations().lock();
        already_recorded = state->operations.contains(key);
        allowed = engine_state::check_send_allowed(*state, key, request.thread_id, fingerprint, profile_thread);
    }
    if (!allowed)
        co_return std::unexpected(std::move(allowed).error());
    // A repeated call meets the first one here and answers what it recorded: the turn is never sent twice.
    if (already_recorded)
        co_return engine_state::operation_to_json(*allowed);

    if (auto persisted = co_await persist_journal_off_io(harness); !persisted) {
        // Nothing was sent: the operation is failed rather than left `sending`, and the journal, marked again
        // after the change, records that once a write succeeds.
        fail_operation(harness, key);
        mark_journal_dirty(harness);
        co_return std::unexpected(std::move(persisted).error());
    }

    ConnectionId const generation = harness.operations().connection();
    auto const folder = harness.threads().folder_of(request.thread_id);
    if (!folder)
        co_return std::unexpected(co_await mark_failed(harness, key, thread_denied()));

    Json params = turn_request(request, *folder);
    auto modelled = co_await select_turn_model(harness, request.thread_id, params);
    if (!modelled)
        co_return std::unexpected(co_await mark_failed(harness, key, std::move(modelled).error()));
    // FIXME: the scheduled-task and memory context entries join here (before the caller's, which win over both)
    // once those runtimes can be attached to the harness.
    if (request.additional_context)
        merge_context(params, *request.additional_context);

    std::optional<std::string> model;
    if (auto it = params.find("model"); it != params.end() && it->is_string())
        model = it->get<std::string>();

    auto answer = co_await engine_request(harness, "turn/start", std::move(params));
    if (!answer) {
        co_await mark_uncertain(harness, key);
        co_return std::unexpected(std::move(answer).error());
    }
    Json const& turn = json_member(*answer, "turn");
    auto const turn_id = json_string_member(turn, "id");
    if (!turn_id) {
        // The engine answered, so the turn may be running, but no notice can ever be matched to the operation.
        co_await mark_uncertain(harness, key);
        co_return std::unexpected(uncertain());
    }
    queue_turn_usage(harness, request.thread_id, *turn_id, model);

    auto const status_name = json_text_member(turn, "status");
    auto const status = status_name ? engine_state::turn_state_from_name(*status_name) : std::nullopt;
    engine_state::RefusalOr<void> bound;
    {
        auto state = harness.operations().lock();
        bound = engine_state::check_operation_turn(*state, generation, key, *turn_id, status.value_or(TurnState::uncertain));
    }
    if (!bound) {
        // The engine started a turn that this operation could not take (the connection changed meanwhile, or the
        // turn is another operation's): what happened to the message is not known.
        co_await mark_uncertain(harness, key);
        co_return std::unexpected(std::move(bound).error());
    }
    if (auto persisted = co_await persist_journal_off_io(harness); !persisted)
        co_return std::unexpected(std::move(persisted).error());
    co_return answer_operation(harness, key);
}

}  // namespace zolk::harness

#include "harness/turns/turn_state.hpp"

#include <array>
#include <utility>

#include "background_commands/background_commands.hpp"
#include "browser_tools_mcp/turn_browser_tools.hpp"
#include "engine_state/engine_state_errors.hpp"
#include "harness/threads/attached_tools.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/journal/journal_persistence.hpp"

namespace zolk::harness {

namespace {

using engine_state::Operation;
using engine_state::TurnState;

// The first operation, in key order, of the thread that carries the turn.
Operation* find_turn(engine_state::EngineState& state, std::string_view thread_id, std::string_view turn_id)
{
    for (auto& [key, operation] : state.operations) {
        if (operation.thread_id == thread_id && operation.turn_id && *operation.turn_id == turn_id)
            return &operation;
    }
    return nullptr;
}

// The engine reports a thread's background tasks as one array; anything else stands for none.
void append_reported(std::vector<Json>& into, Json const& reported)
{
    if (!reported.is_array())
        return;
    for (auto const& task : reported)
        into.push_back(task);
}

}  // namespace

std::string_view engine_busy_reason_text(EngineBusyReason reason)
{
    static constexpr std::array<std::string_view, 7> kTexts = {
        "login_pending",  "native_subagent_active", "recovery_required", "uncertain_turn",
        "active_turn",    "background_command",     "pending_approval",
    };
    return kTexts.at(static_cast<std::size_t>(reason));
}

Result<Json> find_operation(Harness& harness, std::string_view key)
{
    auto state = harness.operations().lock();
    auto const found = state->operations.find(key);
    if (found == state->operations.end())
        return std::unexpected(engine_state::operation_missing());
    return engine_state::operation_to_json(found->second);
}

Result<std::string> check_thread_owner(Harness& harness, std::string_view thread_id)
{
    auto folder = harness.threads().folder_of(thread_id);
    if (!folder)
        return std::unexpected(thread_denied());
    return std::move(*folder);
}

bool thread_has_operation_in_flight(Harness& harness, std::string_view thread_id)
{
    auto state = harness.operations().lock();
    for (auto const& [key, operation] : state->operations) {
        if (operation.thread_id == thread_id && engine_state::is_open(operation.state))
            return true;
    }
    return false;
}

bool thread_has_open_operation(Harness& harness, std::string_view thread_id)
{
    auto state = harness.operations().lock();
    for (auto const& [key, operation] : state->operations) {
        if (operation.thread_id == thread_id && operation.turn_id && engine_state::is_open(operation.state))
            return true;
    }
    return false;
}

std::optional<std::string> active_turn_id(Harness& harness, std::string_view thread_id)
{
    auto state = harness.operations().lock();
    return engine_state::engine_active_turn_id(*state, thread_id);
}

std::vector<Json> thread_pending_approvals(Harness& harness, std::string_view thread_id)
{
    std::vector<Json> approvals;
    auto state = harness.operations().lock();
    for (auto const& [request_id, approval] : state->pending_approvals) {
        if (approval.thread_id != thread_id ||
            !engine_state::engine_turn_is_live(*state, approval.connection, approval.thread_id, approval.turn_id))
            continue;
        approvals.push_back(Json{{"data", approval.data},
                                 {"request_id", request_id},
                                 {"threadId", approval.thread_id},
                                 {"turnId", approval.turn_id}});
    }
    return approvals;
}

std::vector<Json> thread_background_commands(Harness& harness, std::string_view thread_id)
{
    std::vector<Json> commands;
    if (auto const reported = harness.turn_records().background_tasks_of(thread_id))
        append_reported(commands, *reported);
    for (auto& command : background_commands::background_commands_of_thread(thread_id))
        commands.push_back(std::move(command));
    return commands;
}

std::optional<EngineBusyReason> engine_busy_reason(Harness& harness)
{
    // A sign-in being started holds the login lock for its whole run; the guard taken here is released at once.
    if (!harness.accounts().login_lock().try_lock())
        return EngineBusyReason::login_pending;
    // A subagent working, stopping or of unknown status may still be doing work for its parent turn.
    if (harness.threads().any_subagent_running())
        return EngineBusyReason::native_subagent_active;
    auto state = harness.operations().lock();
    if (state->recovery_required)
        return EngineBusyReason::recovery_required;
    if (state->pending_login)
        return EngineBusyReason::login_pending;
    {
        // A start left unconfirmed on an earlier connection does not hold this one.
        auto marker_records = harness.accounts().login_records();
        auto& marker = marker_records->start_marker;
        if (marker.unconfirmed && marker.generation == state->connection)
            return EngineBusyReason::login_pending;
    }
    for (auto const& [key, operation] : state->operations) {
        if (operation.state == TurnState::uncertain)
            return EngineBusyReason::uncertain_turn;
    }
    for (auto const& [key, operation] : state->operations) {
        if (engine_state::is_open(operation.state))
            return EngineBusyReason::active_turn;
    }
    if (harness.turn_records().any_background_tasks())
        return EngineBusyReason::background_command;
    if (!state->pending_approvals.empty())
        return EngineBusyReason::pending_approval;
    return std::nullopt;
}

Result<InterruptMark> mark_turn_interrupting(Harness& harness, std::string_view thread_id, std::string_view turn_id)
{
    InterruptMark mark;
    {
        auto state = harness.operations().lock();
        mark.generation = state->connection;
        Operation* operation = find_turn(*state, thread_id, turn_id);
        if (!operation)
            return std::unexpected(stale_turn());
        if (operation->terminal_conflict)
            return std::unexpected(uncertain());
        switch (operation->state) {
        case TurnState::completed:
        case TurnState::interrupted:
        case TurnState::failed:
            mark.already_settled = true;
            break;
        case TurnState::in_progress:
            operation->stop_requested = true;
            operation->state = TurnState::interrupting;
            mark.newly_marked = true;
            break;
        case TurnState::interrupting:
            break;
        case TurnState::sending:
        case TurnState::uncertain:
            return std::unexpected(stale_turn());
        }
    }
    if (auto browser_tools = attached_browser_tools(harness))
        browser_tools_mcp::stop_turn_browser_tools(*browser_tools, thread_id, turn_id, mark.generation);
    ZOLK_TRY(persist_harness_journal(harness));
    return mark;
}

Result<void> cancel_open_operations(Harness& harness, std::span<std::string const> keys)
{
    {
        auto state = harness.operations().lock();
        for (auto const& key : keys) {
            auto const found = state->operations.find(key);
            if (found == state->operations.end() || !engine_state::is_open(found->second.state))
                continue;
            found->second.state = TurnState::interrupted;
            found->second.terminal_conflict = false;
        }
    }
    return persist_harness_journal(harness);
}

std::vector<std::string> cut_operation_keys(Harness& harness)
{
    return harness.operations().cut_keys();
}

Result<bool> settle_cut_operation(Harness& harness, std::string_view key)
{
    {
        // Drop the key, mark the operation and note it settled in one hold of the operations lock.
        auto state = harness.operations().lock();
        auto& cut = state.cut_operations();
        auto const listed = cut.find(key);
        if (listed == cut.end())
            return false;
        cut.erase(listed);
        auto const found = state->operations.find(key);
        if (found == state->operations.end() || !engine_state::is_open(found->second.state) ||
            found->second.terminal_conflict)
            return false;
        found->second.state = TurnState::interrupted;
        state.settled_cut_operations().emplace(key);
    }
    ZOLK_TRY(persist_harness_journal(harness));
    return true;
}

std::optional<TurnOperation> find_turn_operation(Harness& harness, std::string_view thread_id,
                                                 std::string_view turn_id)
{
    auto state = harness.operations().lock();
    Operation const* operation = find_turn(*state, thread_id, turn_id);
    if (!operation)
        return std::nullopt;
    bool const settled = state.settled_cut_operations().contains(operation->key);
    return TurnOperation{.key = operation->key,
                         .terminal_conflict = operation->terminal_conflict,
                         .state = operation->state,
                         .settled = settled};
}

void set_goal_thread(Harness& harness, std::string_view thread_id, bool on)
{
    harness.turn_records().set_goal_thread(thread_id, on);
}

std::vector<OpenOperation> open_operations(Harness& harness)
{
    std::vector<OpenOperation> open;
    auto state = harness.operations().lock();
    for (auto const& [key, operation] : state->operations) {
        if (engine_state::is_open(operation.state))
            open.push_back({.key = key, .thread_id = operation.thread_id, .turn_id = operation.turn_id});
    }
    return open;
}

RestartCutSnapshot restart_cut_snapshot(Harness& harness)
{
    RestartCutSnapshot snapshot;
    {
        auto state = harness.operations().lock();
        for (auto const& [key, operation] : state->operations) {
            if (engine_state::is_open(operation.state) && !operation.stop_requested)
                snapshot.threads.insert(operation.thread_id);
        }
    }
    for (auto const& [thread_id, tasks] : harness.turn_records().background_tasks())
        append_reported(snapshot.background_commands[thread_id], tasks);
    for (auto& [thread_id, commands] : background_commands::background_commands_by_thread()) {
        auto& merged = snapshot.background_commands[thread_id];
        for (auto& command : commands)
            merged.push_back(std::move(command));
    }
    return snapshot;
}

Result<std::vector<std::string>> settle_for_shutdown(Harness& harness)
{
    std::vector<std::string> interrupted;
    {
        auto state = harness.operations().lock();
        for (auto& [key, operation] : state->operations) {
            if (!engine_state::is_open(operation.state))
                continue;
            operation.state = TurnState::interrupted;
            operation.terminal_conflict = false;
            interrupted.push_back(key);
        }
        state->pending_approvals.clear();
    }
    harness.turn_records().clear_background_tasks();
    background_commands::stop_all_background_commands();
    harness.threads().interrupt_running_subagents();
    harness.operations().clear_cut();
    ZOLK_TRY(persist_harness_journal(harness));
    return interrupted;
}

}  // namespace zolk::harness

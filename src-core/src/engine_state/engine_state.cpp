#include "engine_state/engine_state.hpp"

#include <cstdlib>
#include <utility>
#include <vector>

#include "engine_state/engine_state_errors.hpp"
#include "foundation/hex.hpp"

namespace zolk::engine_state {

namespace {

using namespace std::string_view_literals;

// The three flags that make a connection ready to run work.
bool connection_is_ready(EngineState const& state)
{
    return state.connection_ready && state.signed_in && state.policy_verified;
}

bool carries_turn(Operation const& operation, std::string_view turn_id)
{
    return operation.turn_id && *operation.turn_id == turn_id;
}

bool any_operation_carries(EngineState const& state, std::string_view turn_id)
{
    for (auto const& [key, operation] : state.operations) {
        if (carries_turn(operation, turn_id))
            return true;
    }
    return false;
}

// The running, unstopped turn of a thread: the first such operation in key order.
Operation const* first_running_operation(EngineState const& state, std::string_view thread_id)
{
    for (auto const& [key, operation] : state.operations) {
        if (operation.thread_id == thread_id && operation.turn_id && operation.state == TurnState::in_progress &&
            !operation.stop_requested)
            return &operation;
    }
    return nullptr;
}

}  // namespace

ConnectionId ConnectionId::fresh()
{
    auto const parsed = parse_uuid(new_uuid_v4());
    if (!parsed) [[unlikely]]
        std::abort();  // new_uuid_v4 always writes a form parse_uuid reads
    return ConnectionId{*parsed};
}

std::optional<ConnectionId> ConnectionId::parse(std::string_view text)
{
    auto const parsed = parse_uuid(text);
    if (!parsed)
        return std::nullopt;
    return ConnectionId{*parsed};
}

std::string ConnectionId::text() const
{
    std::string out;
    out.reserve(36);
    auto const all = std::span<std::uint8_t const>(bytes);
    hex_lower(all.subspan(0, 4), out);
    for (auto const& [offset, length] : {std::pair{4, 2}, std::pair{6, 2}, std::pair{8, 2}, std::pair{10, 6}}) {
        out.push_back('-');
        hex_lower(all.subspan(offset, length), out);
    }
    return out;
}

EngineState new_engine_state()
{
    EngineState state;
    state.connection = ConnectionId::fresh();
    return state;
}

void reset_engine_connection(EngineState& state, ConnectionId const& connection)
{
    if (connection != state.connection)
        return;
    state.signed_in = false;
    state.connection_ready = false;
    state.execution_verified = false;
    state.policy_verified = false;
    state.pending_login.reset();
    state.pending_approvals.clear();
    state.pending_turn_statuses.clear();
    for (auto& [key, operation] : state.operations) {
        if (operation.state == TurnState::sending || operation.state == TurnState::in_progress ||
            operation.state == TurnState::interrupting)
            operation.state = TurnState::uncertain;
    }
}

bool complete_login(EngineState& state, ConnectionId const& connection, std::string_view login_id, bool success)
{
    if (connection != state.connection || !state.pending_login || state.pending_login->connection != connection ||
        state.pending_login->login_id != login_id)
        return false;
    state.pending_login.reset();
    state.signed_in = success;
    return true;
}

void drop_turn_approvals(EngineState& state, std::string_view thread_id, std::string_view turn_id)
{
    std::erase_if(state.pending_approvals, [&](auto const& entry) {
        return entry.second.thread_id == thread_id && entry.second.turn_id == turn_id;
    });
}

RefusalOr<Operation> check_send_allowed(EngineState& state, std::string_view key, std::string_view thread_id,
                                        std::string_view fingerprint, ProfileThread profile_thread)
{
    if (auto const it = state.operations.find(key); it != state.operations.end()) {
        if (it->second.thread_id == thread_id && it->second.fingerprint == fingerprint)
            return it->second;
        return std::unexpected(operation_mismatch());
    }
    if (profile_thread == ProfileThread::no)
        return std::unexpected(thread_denied());
    if (state.recovery_required)
        return std::unexpected(journal_recovery_required());
    if (!(state.connection_ready && state.signed_in))
        return std::unexpected(auth_required());
    if (!state.policy_verified)
        return std::unexpected(execution_policy_unverified());
    for (auto const& [other_key, operation] : state.operations) {
        if (operation.thread_id == thread_id && is_open(operation.state))
            return std::unexpected(turn_unresolved());
    }
    Operation operation{std::string(key), std::string(thread_id), std::string(fingerprint), std::nullopt, false,
                        false, TurnState::sending};
    state.operations.emplace(operation.key, operation);
    return operation;
}

RefusalOr<void> check_operation_turn(EngineState& state, ConnectionId const& connection, std::string_view key,
                                   std::string_view turn_id, TurnState new_state)
{
    if (connection != state.connection)
        return std::unexpected(stale_connection());
    for (auto const& [other_key, operation] : state.operations) {
        if (other_key != key && carries_turn(operation, turn_id))
            return std::unexpected(turn_mismatch());
    }
    auto const it = state.operations.find(key);
    if (it == state.operations.end())
        return std::unexpected(operation_missing());
    Operation& operation = it->second;
    if (operation.turn_id && *operation.turn_id != turn_id) {
        operation.state = TurnState::uncertain;
        return std::unexpected(turn_mismatch());
    }
    if (!operation.turn_id)
        operation.turn_id = std::string(turn_id);
    if (operation.state == TurnState::sending)
        operation.state = new_state;

    // The statuses that arrived on this connection before the turn was bound, in arrival order.
    std::string const thread_id = operation.thread_id;
    std::vector<PendingTurnStatus> held;
    std::deque<PendingTurnStatus> kept;
    for (auto& status : state.pending_turn_statuses) {
        bool const ours = status.connection == connection && status.thread_id == thread_id && status.turn_id == turn_id;
        if (ours)
            held.push_back(std::move(status));
        else
            kept.push_back(std::move(status));
    }
    state.pending_turn_statuses = std::move(kept);
    for (auto& status : held)
        // Held back only for a thread of the profile.
        apply_turn_status(state, std::move(status), ProfileThread::yes);
    return {};
}

void record_engine_turn(EngineState& state, ConnectionId const& connection, std::string_view thread_id,
                        std::string_view turn_id, ProfileThread profile_thread)
{
    if (connection != state.connection || profile_thread == ProfileThread::no || any_operation_carries(state, turn_id))
        return;
    state.operations.insert_or_assign(std::string(turn_id),
                                      Operation{std::string(turn_id), std::string(thread_id),
                                                std::string(kEngineTurnFingerprint), std::string(turn_id), false,
                                                false, TurnState::in_progress});
}

bool adopt_engine_turn(EngineState& state, ConnectionId const& connection, std::string_view thread_id,
                       std::string_view turn_id, ProfileThread profile_thread)
{
    if (connection != state.connection || profile_thread == ProfileThread::no || any_operation_carries(state, turn_id))
        return false;
    // A send of this thread still waits for its turn id: the turn is that send's, bound when its answer comes.
    for (auto const& [key, operation] : state.operations) {
        if (operation.thread_id == thread_id && !operation.turn_id && is_open(operation.state))
            return false;
    }
    record_engine_turn(state, connection, thread_id, turn_id, profile_thread);
    std::erase_if(state.pending_turn_statuses, [&](PendingTurnStatus const& status) {
        return status.thread_id == thread_id && status.turn_id == turn_id;
    });
    return true;
}

bool apply_turn_status(EngineState& state, PendingTurnStatus status, ProfileThread profile_thread)
{
    if (status.connection != state.connection || profile_thread == ProfileThread::no)
        return false;
    Operation* target = nullptr;
    for (auto& [key, operation] : state.operations) {
        if (operation.thread_id == status.thread_id && carries_turn(operation, status.turn_id)) {
            target = &operation;
            break;
        }
    }
    if (!target) {
        while (state.pending_turn_statuses.size() >= kMaxPendingTurnStatuses)
            state.pending_turn_statuses.pop_front();
        state.pending_turn_statuses.push_back(std::move(status));
        return false;
    }
    if (target->terminal_conflict)
        return false;
    if (target->stop_requested && is_open(status.status))
        return false;
    if (is_open(target->state)) {
        target->state = status.status;
        if (is_settled(status.status))
            drop_turn_approvals(state, status.thread_id, status.turn_id);
        return true;
    }
    if (is_settled(status.status) && status.status != target->state) {
        target->state = TurnState::uncertain;
        target->terminal_conflict = true;
        drop_turn_approvals(state, status.thread_id, status.turn_id);
    }
    return false;
}

bool engine_turn_is_live(EngineState const& state, ConnectionId const& connection, std::string_view thread_id,
                         std::string_view turn_id)
{
    if (connection != state.connection || !connection_is_ready(state))
        return false;
    for (auto const& [key, operation] : state.operations) {
        if (operation.thread_id == thread_id && carries_turn(operation, turn_id) &&
            operation.state == TurnState::in_progress && !operation.stop_requested)
            return true;
    }
    return false;
}

std::optional<std::string> engine_active_turn_id(EngineState const& state, std::string_view thread_id)
{
    if (!connection_is_ready(state))
        return std::nullopt;
    Operation const* running = first_running_operation(state, thread_id);
    if (!running)
        return std::nullopt;
    return running->turn_id;
}

std::optional<Operation> active_turn_operation(EngineState const& state, std::string_view thread_id)
{
    auto const turn_id = engine_active_turn_id(state, thread_id);
    if (!turn_id)
        return std::nullopt;
    for (auto const& [key, operation] : state.operations) {
        if (operation.thread_id == thread_id && carries_turn(operation, *turn_id))
            return operation;
    }
    return std::nullopt;
}

RefusalOr<PendingApproval> check_approval_allowed(EngineState& state, std::string_view approval_id,
                                                std::string_view decision, bool permitted)
{
    if (!permitted || (decision != "accept" && decision != "decline" && decision != "cancel"))
        return std::unexpected(approval_denied());
    auto const it = state.pending_approvals.find(approval_id);
    if (it == state.pending_approvals.end())
        return std::unexpected(stale_approval());
    PendingApproval approval = std::move(it->second);
    state.pending_approvals.erase(it);
    if (!engine_turn_is_live(state, approval.connection, approval.thread_id, approval.turn_id))
        return std::unexpected(stale_approval());
    return approval;
}

std::set<std::string, std::less<>> open_operation_keys(std::span<Operation const> operations)
{
    std::set<std::string, std::less<>> keys;
    for (auto const& operation : operations) {
        if (is_open(operation.state) && !operation.terminal_conflict)
            keys.insert(operation.key);
    }
    return keys;
}

}  // namespace zolk::engine_state

// The harness's record of its engine connection: which connection is live and ready, the operations in flight,
// the approvals waiting for the person and the turn statuses that came before their operation was known. Every
// function here runs under the lock of the record's owner, which the caller holds: they read and change the record
// only, never wait, and do no input or output. Which threads are the profile's is the thread registry's to say.
#pragma once

#include <compare>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "engine_state/operation.hpp"
#include "engine_state/turn_state.hpp"
#include "foundation/core_error.hpp"
#include "foundation/json.hpp"
#include "foundation/uuid.hpp"

namespace zolk::engine_state {

// Whether a thread belongs to the profile, as the harness's thread registry answers it. Threads are only ever
// added to the profile, so an answer read before the state is locked still holds under the lock.
enum class ProfileThread : bool { no, yes };

// Identity of one engine connection: a random version 4 UUID, fresh for every connection.
struct ConnectionId {
    UuidBytes bytes{};

    [[nodiscard]] static ConnectionId fresh();
    // Any form `parse_uuid` accepts.
    [[nodiscard]] static std::optional<ConnectionId> parse(std::string_view text);
    // 36 lower-case characters, 8-4-4-4-12.
    [[nodiscard]] std::string text() const;

    auto operator<=>(ConnectionId const&) const = default;
};

struct PendingLogin {
    std::string login_id;
    ConnectionId connection;  // the connection the login was started on
};

// A turn status the engine reported for a turn that no operation carried yet.
struct PendingTurnStatus {
    std::string thread_id;
    std::string turn_id;
    ConnectionId connection;  // the connection on which it arrived
    TurnState status;
};

// An engine approval request waiting for the person.
struct PendingApproval {
    std::string thread_id;
    std::string turn_id;
    Json id;                  // the JSON-RPC id of the engine's request, returned to it unchanged
    Json data;                // the request's data
    ConnectionId connection;  // the connection on which the request arrived
};

inline constexpr std::size_t kMaxPendingTurnStatuses = 2000;

struct EngineState {
    std::deque<PendingTurnStatus> pending_turn_statuses;  // oldest first, at most kMaxPendingTurnStatuses
    std::optional<PendingLogin> pending_login;
    ConnectionId connection;
    std::map<std::string, Operation, std::less<>> operations;            // by operation key
    std::map<std::string, PendingApproval, std::less<>> pending_approvals;  // by approval id
    bool signed_in = false;           // the engine reports a signed-in account on this connection
    bool connection_ready = false;    // handshake done and configuration matched the fixed policy
    bool execution_verified = false;  // the execution scope was verified on this connection
    bool policy_verified = false;     // the engine confirmed the fixed execution policy on this connection
    bool recovery_required = false;   // the journal demands recovery before new work
};

// What a guard answers: its value, or its refusal, built by the refusal's named helper.
template <class T>
using RefusalOr = std::expected<T, CoreError>;

// Empty tables, all flags false, a fresh connection.
[[nodiscard]] EngineState new_engine_state();

// When `connection` is the live one: clears the readiness flags and the pending login, drops the pending
// approvals and pending turn statuses, and turns every sending, inProgress or interrupting operation uncertain.
// `recovery_required` and the connection stay. Another connection changes nothing.
void reset_engine_connection(EngineState& state, ConnectionId const& connection);

// Settles the login the state waits for: when `connection` is the live one and the pending login is that
// connection's with this login id, clears it, sets the sign-in flag to `success` and answers true; otherwise
// changes nothing and answers false.
bool complete_login(EngineState& state, ConnectionId const& connection, std::string_view login_id, bool success);

// Removes every pending approval of this thread and turn.
void drop_turn_approvals(EngineState& state, std::string_view thread_id, std::string_view turn_id);

// The send guard. A repeated send (same key, thread and fingerprint) answers the stored operation before any
// other check. Refusals, in order: operation_mismatch, thread_denied (the thread is not the profile's),
// journal_recovery_required, auth_required, execution_policy_unverified, turn_unresolved. Otherwise records a new
// `sending` operation.
[[nodiscard]] RefusalOr<Operation> check_send_allowed(EngineState& state, std::string_view key,
                                                      std::string_view thread_id, std::string_view fingerprint,
                                                      ProfileThread profile_thread);

// Binds an operation to the turn the engine started for it and applies the statuses held back for that turn.
// Refusals, in order: stale_connection, turn_mismatch (the turn belongs to another operation),
// operation_missing, turn_mismatch (the operation has another turn; it becomes uncertain).
[[nodiscard]] RefusalOr<void> check_operation_turn(EngineState& state, ConnectionId const& connection,
                                                 std::string_view key, std::string_view turn_id,
                                                 TurnState new_state);

// Tracks a turn the engine started by itself, keyed by its turn id, unless the connection is stale, the thread
// is not the profile's or an operation already carries the turn.
void record_engine_turn(EngineState& state, ConnectionId const& connection, std::string_view thread_id,
                        std::string_view turn_id, ProfileThread profile_thread);

// Records an engine-reported turn as the engine's own unless a send of the thread still waits for its turn id;
// then drops the statuses held back for it. True when adopted.
[[nodiscard]] bool adopt_engine_turn(EngineState& state, ConnectionId const& connection, std::string_view thread_id,
                                     std::string_view turn_id, ProfileThread profile_thread);

// Applies one reported turn status, or holds it back when no operation carries its turn yet (the oldest held
// status is dropped at the bound). A status of a thread that is not the profile's, or of another connection, is
// dropped. True when an open operation took the status.
bool apply_turn_status(EngineState& state, PendingTurnStatus status, ProfileThread profile_thread);

// The connection is the live, ready one and the thread has this turn running and not being stopped.
[[nodiscard]] bool engine_turn_is_live(EngineState const& state, ConnectionId const& connection,
                                       std::string_view thread_id, std::string_view turn_id);

// The running turn of a thread while the connection is ready, whatever connection reported it.
[[nodiscard]] std::optional<std::string> engine_active_turn_id(EngineState const& state, std::string_view thread_id);

// The first operation, in key order, of the thread's running turn, whatever its own state.
[[nodiscard]] std::optional<Operation> active_turn_operation(EngineState const& state, std::string_view thread_id);

// The answer guard: takes the approval out when the person may answer and its turn is still live.
// Refusals: approval_denied (no permission or a decision other than accept, decline, cancel; the approval stays),
// stale_approval (unknown approval, or its turn is no longer live; the approval is then gone).
[[nodiscard]] RefusalOr<PendingApproval> check_approval_allowed(EngineState& state, std::string_view approval_id,
                                                              std::string_view decision, bool permitted);

// Keys of the open operations without a terminal conflict.
[[nodiscard]] std::set<std::string, std::less<>> open_operation_keys(std::span<Operation const> operations);

}  // namespace zolk::engine_state

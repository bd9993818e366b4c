// The harness's turn state as the rest of the core reads and changes it: the recorded client operations, the
// approvals waiting for the person, the threads of the profile, the background commands the engine reported and
// the sets that tie a restart, the goals and the shutdown to those operations.
//
// Every accessor is synchronous: it takes the lock of the table it reads, copies what it answers and releases the
// lock before it returns. None talks to the engine. Those that change a recorded operation write the harness
// journal afterwards, with no lock held (the journal writer takes the state lock itself). A failed journal write
// is answered unchanged and the in-memory change stays, for the next write to record.
//
// Lock nesting follows foundation/lock_order.hpp: the operations lock (over the engine state and both cut sets), then
// the login records or the turn records. The thread registry is never taken with the operations lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine_state/engine_state.hpp"
#include "engine_state/turn_state.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// Why the engine cannot be released (signed out, switched, stopped) now, in the order the reasons are tested.
enum class EngineBusyReason : std::uint8_t {
    login_pending,
    native_subagent_active,
    recovery_required,
    uncertain_turn,
    active_turn,
    background_command,
    pending_approval,
};

// "login_pending", "native_subagent_active", "recovery_required", "uncertain_turn", "active_turn",
// "background_command", "pending_approval".
[[nodiscard]] std::string_view engine_busy_reason_text(EngineBusyReason reason);

// The outcome of asking a running turn to stop.
struct InterruptMark {
    bool newly_marked = false;                // the operation was inProgress and is now interrupting
    engine_state::ConnectionId generation;    // the state's generation when the call started
    bool already_settled = false;             // the operation had already ended
};

// The operation of an engine turn, as the engine-event sync and a chat's reconciliation look it up.
struct TurnOperation {
    std::string key;
    bool terminal_conflict = false;
    engine_state::TurnState state = engine_state::TurnState::sending;
    bool settled = false;  // a cut operation that `settle_cut_operation` marked interrupted
};

// One operation in an open state.
struct OpenOperation {
    std::string key;
    std::string thread_id;
    std::optional<std::string> turn_id;
};

using BackgroundCommandsByThread = std::map<std::string, std::vector<Json>, std::less<>>;

// What a shutdown records of the work it cuts: the threads with an open operation not being stopped, and the
// background commands of every thread (those the engine reported, then those of the registry).
struct RestartCutSnapshot {
    std::set<std::string, std::less<>> threads;
    BackgroundCommandsByThread background_commands;
};

// The JSON form of the operation (key, thread_id, fingerprint, state, turn_id, terminal_conflict, stop_requested).
// Errors: operation_missing.
[[nodiscard]] Result<Json> find_operation(Harness& harness, std::string_view key);

// The thread belongs to the profile: answers its workspace folder. Errors: thread_denied.
[[nodiscard]] Result<std::string> check_thread_owner(Harness& harness, std::string_view thread_id);

// An operation of the thread is in an open state, whether or not the engine has named its turn yet: what keeps a
// thread's configuration from changing under a send in flight.
[[nodiscard]] bool thread_has_operation_in_flight(Harness& harness, std::string_view thread_id);

// An operation of the thread carries a turn and is in an open state. A send still waiting for its turn id does
// not count.
[[nodiscard]] bool thread_has_open_operation(Harness& harness, std::string_view thread_id);

// The thread's running turn while the connection is ready.
[[nodiscard]] std::optional<std::string> active_turn_id(Harness& harness, std::string_view thread_id);

// The thread's pending approvals whose turn is still live on the current connection, in request id order, each as
// {"request_id", "threadId", "turnId", "data"}.
[[nodiscard]] std::vector<Json> thread_pending_approvals(Harness& harness, std::string_view thread_id);

// The background commands the engine reported for the thread, then those of the background-command registry.
[[nodiscard]] std::vector<Json> thread_background_commands(Harness& harness, std::string_view thread_id);

// The first reason that holds, in the order of EngineBusyReason; nothing when the engine is idle.
[[nodiscard]] std::optional<EngineBusyReason> engine_busy_reason(Harness& harness);

// Asks the thread's turn to stop: an inProgress operation becomes interrupting with stop_requested; the turn's
// browser tools are stopped; the journal is written (also when nothing changed).
// Errors: stale_turn (no operation for the turn, or it is sending or uncertain), uncertain (terminal conflict),
// or the journal write's error (the mark stays in memory).
[[nodiscard]] Result<InterruptMark> mark_turn_interrupting(Harness& harness, std::string_view thread_id,
                                                           std::string_view turn_id);

// Each key whose operation is open becomes interrupted with its terminal conflict cleared; unknown and settled
// keys are skipped. The journal is written even when nothing changed. Errors: the journal write's error.
[[nodiscard]] Result<void> cancel_open_operations(Harness& harness, std::span<std::string const> keys);

// The operations cut by the last restart and not yet reconciled, in key order.
[[nodiscard]] std::vector<std::string> cut_operation_keys(Harness& harness);

// Takes the key out of the cut operations. When it was there and its operation is open without a terminal
// conflict, marks it interrupted, remembers it as settled, writes the journal and answers true; otherwise answers
// false. Errors: the journal write's error.
[[nodiscard]] Result<bool> settle_cut_operation(Harness& harness, std::string_view key);

// The first operation, in key order, of the thread that carries this turn.
[[nodiscard]] std::optional<TurnOperation> find_turn_operation(Harness& harness, std::string_view thread_id,
                                                               std::string_view turn_id);

// Marks (on) or unmarks (off) the thread as carrying a goal in progress.
void set_goal_thread(Harness& harness, std::string_view thread_id, bool on);

// The operations in an open state, in key order.
[[nodiscard]] std::vector<OpenOperation> open_operations(Harness& harness);

// See RestartCutSnapshot.
[[nodiscard]] RestartCutSnapshot restart_cut_snapshot(Harness& harness);

// At shutdown: every open operation becomes interrupted, the pending approvals and reported background commands
// are dropped, the registry's background commands are stopped, working subagents become interrupted and the cut
// operations are forgotten; then the journal is written. Answers the interrupted keys, in key order.
// Errors: the journal write's error.
[[nodiscard]] Result<std::vector<std::string>> settle_for_shutdown(Harness& harness);

}  // namespace zolk::harness

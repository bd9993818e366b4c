// Starting a turn: the one place where the program sends "turn/start" to its engine. Around the request it keeps
// the durable record of the client operation: the operation is recorded `sending` and written to the journal
// before anything is sent, a repeated call with the same key answers the recorded operation instead of sending
// twice, a failure after recording leaves it `failed` (nothing was sent) or `uncertain` (it may have been), and a
// confirmed turn binds the engine's turn id to it. Before recording anything, the engine must confirm for the
// thread's own folder that it runs under the fixed execution policy.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// Input items per turn.
inline constexpr std::size_t kMaxTurnInputItems = 16;

// The turn's trigger marked on a subagent callback turn.
inline constexpr std::string_view kCallbackTurnTrigger = "zolk_native_subagent_callback";

struct TurnStartRequest {
    std::vector<Json> input;                // the engine input items, sent unchanged
    std::optional<Json> additional_context;  // the caller's context entries, merged last
    std::string thread_id;
    std::string payload;                 // what stands for the message in its fingerprint
    std::string client_user_message_id;  // a UUID: the operation's key
    bool callback_trigger = false;       // a subagent callback turn: no input needed, no message id sent
};

// The lower-case hexadecimal SHA-256 of the thread id, one NUL byte and the payload.
[[nodiscard]] std::string turn_fingerprint(std::string_view thread_id, std::string_view payload);

// Starts the turn, or answers the operation already recorded under the key, as the operation's JSON form. Holds no
// lock across its waits (the policy read, the model choice and the turn request). A refusal before the record
// leaves nothing recorded; after it, a failure before "turn/start" leaves the operation `failed`, and a failed
// request or an answer that binds no turn leaves it `uncertain`: it never stays `sending` without a turn.
// Errors: invalid_input (409: no input without a callback, more than 16 items, a key that is not a UUID),
// thread_denied, execution_policy_mismatch, operation_mismatch, journal_recovery_required, auth_required,
// execution_policy_unverified, turn_unresolved, storage_error (a journal write), uncertain (the engine's answer
// names no turn), stale_connection, turn_mismatch, operation_missing, and those of engine_request and
// select_turn_model unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> start_turn(std::shared_ptr<Harness> harness,
                                                              TurnStartRequest request);

}  // namespace zolk::harness

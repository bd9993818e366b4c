// Delivering a batch of subagent callbacks: one new turn of the root chat, started by no person, that carries what
// the chat's native subagents finished, failed, were refused or said to their parent. The children's answers go in
// as untrusted data beside a notice that says what the turn is; the turn is recorded as an operation of kind
// "subagent_callback" with the activity line "Aviso de un encargo", and the callbacks end `delivered`, `failed` or
// `uncertain`. A delivery gives way, before it claims anything, to an update, to any change the update gate let
// through and to a switch of the engine account since the loop picked the batch.
//
// Runs inside a pass of the callback loop, which holds the service's sync lock for the whole delivery.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "subagent_callbacks/subagent_callback.hpp"
#include "subagent_callbacks_service/forward.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::subagent_callbacks_service {

// Longest child answer a callback turn carries, in characters (Unicode scalar values).
inline constexpr std::size_t kPublicResultMaxChars = 24'000;
// Most callbacks one callback turn carries.
inline constexpr std::size_t kCallbackBatchLimit = 16;

struct CallbackDelivery {
    std::string chat_id;  // the root chat
    Json chat;            // the root chat's stored record; its `thread_id` is the root thread
    std::vector<subagent_callbacks::SubagentCallback> callbacks;  // 1 to 16, all pending, one root, oldest first
    std::string account_key;  // the schedule identity's account key the loop read in its pass
    std::uint64_t gate_mark = 0;  // the update gate's change count at the start of the loop's pass
};

// Success also when the delivery gave way before its claim (nothing written), when another taker claimed a
// callback first (nothing written), when the gate moved after the prepare (callbacks and operation `failed`) and
// when the turn could not be started (callbacks and operation `failed` when the start was refused before
// "turn/start" went out, `uncertain` when it may have reached the engine).
// Errors: callback_root_required (the chat has no thread, or its thread is a native subagent), uncertain (the start
// answer names no turn; the callbacks stay dispatching for the loop), those of build_chat_instructions,
// resume_thread, schedule_identity, the callback store and the application store's writes.
[[nodiscard]] boost::asio::awaitable<Result<void>> deliver_subagent_callbacks(CallbackService& service,
                                                                              CallbackDelivery request);

// Starts the root's callback turn: no input items, the context object as the turn's additional context, its JSON
// text as the payload of the operation's fingerprint and the operation id as its key. Answers the operation's JSON
// form. Errors: callback_root_required (the root is a native subagent; nothing recorded), those of start_turn.
[[nodiscard]] boost::asio::awaitable<Result<Json>> start_callback_turn(std::shared_ptr<harness::Harness> harness,
                                                                       std::string root, Json context,
                                                                       std::string operation_id);

}  // namespace zolk::subagent_callbacks_service

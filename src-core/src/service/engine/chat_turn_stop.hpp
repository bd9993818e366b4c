// Stopping the turn a chat's engine is running, as the person's stop button, a project's pause, the artifact
// viewer's stop and the onboarding introduction ask for it. Stopping is a request: the harness marks its record of
// the turn as being interrupted and asks the engine to stop; the chat's operation ends when the engine reports the
// end of the turn or a later reconciliation finds the turn gone. What the turn handed on (the native subagents of
// the chat's thread, their pending callbacks, the live turns delivered below the operation) is stopped with it.
#pragma once

#include <chrono>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// How long the onboarding introduction lets a stop run before it gives up waiting for it.
inline constexpr std::chrono::milliseconds kIntroductionStopLimit{5'000};

// `chat` is the chat's record as `read_chat` (or `read_chat_live`) answers it. Pauses the chat's goal first, even
// when the stop is refused. Then stops the turn of the newest of the chat's listed operations that is "running"
// with a turn id. When the chat's reconciliation finds the turn already over, that settles the operation and
// nothing more is done; otherwise the subagents, their callbacks and the delivered turns are stopped and a
// "stopping" activity row says that the stop waits for the engine's confirmation. Nothing done is undone on a later
// failure. Suspends only while the harness asks the engine.
// Errors: stale_turn (409) when no listed operation runs with a turn, or when the harness holds no record of the
// turn and the reconciliation settles nothing; those of the harness's interrupt (uncertain, the engine's refusals
// such as no_active_turn), of the reconciliation, of the callback store and of the activity row (storage_error).
[[nodiscard]] boost::asio::awaitable<Result<void>> interrupt_chat_turn(Service& service, Json chat);

// `interrupt_chat_turn` under a time limit counted from the call. When the limit passes first, the stop is dropped
// where it waits (what it did stays done, the rest never happens) and the answer is nothing.
[[nodiscard]] boost::asio::awaitable<std::optional<Result<void>>> interrupt_chat_turn_within(
    Service& service, Json chat, std::chrono::milliseconds limit = kIntroductionStopLimit);

}  // namespace zolk::service

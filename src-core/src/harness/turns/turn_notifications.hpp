// The engine's notifications about the life of a thread's turns: turns start and end, items start and complete,
// assistant text streams in, goals and background tasks change, tokens are counted. Each one changes the
// harness's bookkeeping (engine state, usage records, turn-failure records, background tasks, journal) and yields
// the small `data` object of the event the dispatcher records, in place of the engine's raw item.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"

namespace zolk::harness {

class Harness;

// A notification of a thread of the profile, from the live connection.
struct ThreadNotification {
    engine_state::ConnectionId generation;
    std::string_view method;
    Json const& params;
    std::string const& thread_id;
    std::optional<std::string> const& turn_id;  // `params.turnId`, else `params.turn.id`
    bool native_subagent;                        // the thread is one of the engine's native sub-agents
};

// Handles "turn/started", "turn/completed", "item/started", "item/completed", "item/agentMessage/delta",
// "thread/goal/updated", "thread/goal/cleared", "thread/backgroundTasks" and "thread/tokenUsage/updated".
// Answers the event's `data` for the methods that record an event; nothing when the notification ends without one
// (token usage, a turn notification without a turn id, any other method). Synchronous: it takes only short locks,
// one at a time, and queues usage records without waiting for them.
[[nodiscard]] std::optional<Json> handle_thread_notification(Harness& harness, ThreadNotification const& note);

}  // namespace zolk::harness

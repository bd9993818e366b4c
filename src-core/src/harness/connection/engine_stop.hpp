// Ending an engine session: stopping the engine on purpose, and forgetting a connection whose output ended.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "engine_state/engine_state.hpp"

namespace zolk::harness {

class Harness;

// Releases what is bound to the engine, detaches the live connection, closes its input, ends the process (at
// once for Codex; an adapter gets the adapter grace to exit by itself first) and saves the journal and its
// compatibility copy. Never fails. Call with no harness lock held.
[[nodiscard]] boost::asio::awaitable<void> stop_engine(Harness& harness);

// Forgets connection `generation`: when it is the live one the state is no longer ready and its open operations
// become uncertain; its waiting requests end as disconnected; background tasks are dropped and running subagents
// become "unknown"; its sign-in records (stored answer, unconfirmed start, early completions) are dropped; the
// journal is saved. Never fails; the writer and the process stay in their slots.
void detach_engine_connection(Harness& harness, engine_state::ConnectionId const& generation);

}  // namespace zolk::harness

// Keeping a chat's stored engine history current between full refills. A chat whose history was filled from the
// engine thread gets the engine events that arrived since projected into it at the end of each engine event sync:
// the new events become native timeline items and turns in the history tables, and the chat's event cursor moves
// past them, so each event is projected once. A new event that completed a turn marks the history stale, which
// tells the history store to refill it from the engine's own record of the thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::service {

// The retained harness events of each thread, by thread id, each list in log order.
using EventsByThread = std::map<std::string, std::vector<Json>, std::less<>>;

// What one chat's stored history gains from one sync.
struct NativeProjection {
    std::string chat_id;
    // `thread_id`, and the `native_timeline`, `native_turns` and `messages` built from the events.
    Json chat;
    std::int64_t cursor = 0;  // the id of the newest event projected
    bool terminal = false;    // a projected event completed a turn
};

// For each chat of `chats` (chat rows, in the sync's order) whose stored history was filled from its current
// thread and whose thread has events past the history's cursor: the turns those new events touch are projected
// again from all of their buffered events, and the cursor moves to the newest new event. A chat whose history
// was never filled, or was filled from another thread, is skipped. Answers the number of rows changed.
// Errors: storage_busy, storage_error; a failing chat leaves the chats before it written and those after it for
// the next sync.
[[nodiscard]] Result<std::uint64_t> sync_native_projections(app_store::AppStore& store, Json const& chats,
                                                            EventsByThread const& events);

// Writes the projections in one immediate transaction, one savepoint per chat: a failing chat is rolled back to
// its savepoint, ends the loop with its error, and what came before it is still committed. Answers the number of
// rows changed through the store's connection. Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::uint64_t> apply_native_projections(app_store::AppStore& store,
                                                             std::span<NativeProjection const> projections);

}  // namespace zolk::service

// Tying a chat view's operations to its timeline. A view shows the chat's recent operations (`actions`) beside
// its timeline entries (`messages`, `native_timeline`); before it is answered, the operations that never reached
// the engine or whose stop the person asked for are marked, and each of the person's messages is linked to the
// operation that sent it. Both steps change the view in place, only the keys named below, and cannot fail: no
// element is added, removed or moved.
#pragma once

#include "foundation/json.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::service {

// Marks `not_dispatched` (true) on a failed operation without a turn whose stored `outcome` is the JSON text of an
// object with `local_not_dispatched` true, and on a failed operation that the harness holds as failed without a
// turn on the view's `thread_id`; marks `stop_requested` (true) on an operation whose stop the harness recorded.
// Reads the harness's operations under its state lock, taken once for the whole view. A view without `actions`
// gets `actions` null.
void mark_dispatch_state(harness::Harness& harness, Json& view);

// Links the person's entries of `messages`, then `native_timeline`, to the one operation of their turn: such an
// entry gets `client_id` (the operation id) when it is the local copy the store kept of the sent message (which
// also gets `source` "pending_local" and `operation_id`), a local copy already marked with that operation, or
// the only user item the engine reported for the turn. Turns with no operation or with several are left alone,
// and so is an entry whose `client_id` names another operation. A view without `messages` or `native_timeline`
// gets that key null.
void merge_actions_into_timeline(Json& view);

}  // namespace zolk::service

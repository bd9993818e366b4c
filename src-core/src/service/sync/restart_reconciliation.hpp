// Bringing one chat back in line with its engine thread after a restart. Both the harness journal and the
// application store can still show an operation as open although the engine finished its turn or no longer runs
// it. This rereads the thread, settles the thread's recorded operations against the engine's turns (the harness
// side, `settle_thread_turns`), and records the outcome in the application store, which derives the chat's state.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::service {

// `chat` is the chat as `read_chat` answers it (`id`, `thread_id`, the newest operations under `actions`).
//
// First, each of the chat's "uncertain" operations that the store's open left unsettled and that the harness no
// longer records is marked interrupted. A chat without a thread stops there. Otherwise the engine is connected,
// the thread settled, and every reported operation recorded in the store by its id (not only the newest ones
// listed in `chat`), provided the stored operation belongs to this chat: one cut by the restart as interrupted,
// any other with the engine's status when it is bound to the same turn. A cut key is released from the harness
// only once its outcome is recorded, so after a failure the next pass cuts and records it again.
// Runs in the caller's task; holds no lock across the engine request or the store writes.
// Errors: those of `connect_engine`, thread_denied, thread_mismatch, invalid_thread_response, the engine request's
// errors, storage_error (journal write), and from the store not_found, state_conflict, invalid_input, storage_busy,
// storage_error. Store writes made before a failure stay.
[[nodiscard]] boost::asio::awaitable<Result<void>> reconcile_chat_turns(app_store::AppStore& store,
                                                                        std::shared_ptr<harness::Harness> harness,
                                                                        Json chat);

}  // namespace zolk::service

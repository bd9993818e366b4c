// Settling a chat's operations whose engine turn is already over. An operation can still claim to run in the store
// while the harness holds its turn as ended, or holds no record of the turn at all (a restart lost it); until the
// store hears of the end the chat would stay in its working state. This looks at the chat's newest operations,
// asks the harness what it recorded for each one's turn and settles those whose turn is over.
#pragma once

#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::service {

// Whether an operation whose turn the harness does not know at all may be cut: only when the caller is about to
// act on the chat (send, steer, interrupt) and the thread has no other open operation. The event sync passes No,
// since an engine event may still be on its way.
enum class SettleMissing { No, Yes };

// Examines the chat's ten newest operations that are "running" or "stopping" and carry a turn id, newest first:
// one whose harness operation ended is set to the engine's final status (or cut as interrupted when the harness
// interrupted it itself); one with a terminal conflict or an open harness operation is left alone; one the harness
// does not know is cut only under SettleMissing::Yes with no open operation on the thread. A chat without a thread
// answers false without asking the harness. Answers whether anything changed. Takes no lock of its own; the store
// and the harness take theirs for each step. The first error ends the pass; what was settled stays settled.
// Errors: not_found (chat, operation), state_conflict (an operation bound to another turn), invalid_input,
// storage_busy, storage_error.
[[nodiscard]] Result<bool> reconcile_chat_actions(app_store::AppStore& store, harness::Harness& harness,
                                                  std::string_view chat_id, SettleMissing settle_missing);

}  // namespace zolk::service

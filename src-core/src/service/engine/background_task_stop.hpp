// The person's stop of one background task of a chat: a command that the program runs for the chat's agent
// (its id begins "zolk-bg-"), or else a background task that the engine keeps on the chat's thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::service {

struct ActionRequest;

// POST /api/v2/chats/{chat}/background-stop with `task_id`, once the dispatcher's contract and admission passed.
// A "zolk-bg-" command is stopped in the registry, and only when it is this chat's (started by it or running for
// its thread): answers {"id", "stopped"}. Any other id is the engine's: its answer to `thread/stopBackgroundTask`
// on the chat's thread, unchanged.
// Errors: not_found (the chat), thread_denied (409, the chat has no engine thread), invalid_input (400, `task_id`
// missing or not text), background_not_found (404, no such command of this chat), and those of the engine request.
[[nodiscard]] boost::asio::awaitable<Result<Json>> background_task_stop(ActionRequest const& request);

}  // namespace zolk::service

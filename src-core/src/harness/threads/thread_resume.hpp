// Resuming a chat's existing engine thread: makes the thread live in the running engine before anything is done on
// it, stating again in full the terms under which the program lets it run (the fixed policy, the thread's folder,
// the chat's instructions, the chat's tool servers and the person's MCP servers), and brings the thread's model in
// line with the defaults of its role, resuming a second time with an explicit model when needed.
//
// Runs on the async runtime, for several threads at once; the harness locks it uses are taken one at a time and
// never across a wait.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// Gives the engine's answer to the last "thread/resume" sent (the second one when a model was applied).
// Refusals: thread_denied (not in the thread registry), workspace_unavailable (the folder is gone or not a
// directory); both before the engine is touched. thread_mismatch (an answer names another thread).
// Errors of the operations called, unchanged: connect_engine, engine_request, execution_policy_mismatch,
// ensure_subagent_default, browser_scope_limit, thread_denied, chat_scope_limit, resolve_account_model,
// model_account_changed, default_model_mismatch, storage_error, chat_tools_unavailable, browser_tools_unavailable.
[[nodiscard]] boost::asio::awaitable<Result<Json>> resume_thread(std::shared_ptr<Harness> harness,
                                                                 std::string thread_id, std::string instructions);

}  // namespace zolk::harness

// Starting the engine thread of a chat that has none yet. Nothing starts unless the engine confirmed the fixed
// execution policy and the chat's folder is a real directory; the start then states the terms under which the
// program lets the thread run (the fixed policy, the canonical folder, the chat's instructions, the model of the
// chat's role and the chat's tool servers), checks the engine's answer against them and records the new thread
// everywhere the harness needs it before its id is handed back.
//
// Runs on the async runtime, for several chats at once; the harness locks it uses are taken one at a time and
// never across a wait.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/result.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::harness {

class Harness;

// Gives the new thread's id. From the engine's answer on, the thread exists in the engine whatever fails later;
// the tool binding and the browser scope opened for the start are released on every failure.
// Refusals: execution_policy_unverified (the account status's `execution_ready` is not true), workspace_denied
// (the folder is not an absolute path of UTF-8 text, or its canonical form is not a directory or not UTF-8 text),
// io_error (the folder cannot be resolved), invalid_thread_response (the answer names no valid thread id).
// Errors of the operations called, unchanged: engine_account_status, engine_request, resolve_account_model,
// browser_scope_limit, ensure_subagent_default, chat_scope_limit, model_account_changed,
// execution_policy_mismatch, storage_error, default_model_mismatch, chat_scope_denied, thread_denied,
// browser_scope_denied, chat_tools_unavailable, browser_tools_unavailable.
[[nodiscard]] boost::asio::awaitable<Result<std::string>> start_thread(std::shared_ptr<Harness> harness,
                                                                       std::filesystem::path folder,
                                                                       std::string instructions,
                                                                       model_defaults::Role role);

// Text of 1 to 150 bytes without control characters (below U+0020, or U+007F to U+009F).
[[nodiscard]] bool is_valid_thread_id(std::string_view text);

}  // namespace zolk::harness

// The Claude Code command-line agent as the person manages it from Zolk: its installation, its sign-in, and the
// model the adapter uses for auxiliary tasks. Every operation takes `root`, the folder that holds `.zolk-runtime`.
//
// The installation and the sign-in drive the outside agent's own programs; this least form has neither yet, so
// they answer "not available" and no sign-in is ever running. The auxiliary model is a plain setting in engine.json.
#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::claude_engine {

// Errors: not_available (503): installing the agent is not built.
[[nodiscard]] Result<Json> install_claude_cli(std::filesystem::path const& root);

// Errors: not_available (503): the agent's sign-in is not built.
[[nodiscard]] Result<Json> claude_login_start(std::filesystem::path const& root);

// Hands a pasted code to the running sign-in.
// Errors: invalid_input (400) for a code without its part after "#"; login_not_running (409) "Empieza otra vez el
// inicio de sesión." when no sign-in runs.
[[nodiscard]] Result<Json> claude_login_submit_code(std::filesystem::path const& root, std::string_view code);

// Cancels the running sign-in, if any; answers {state: "cancelled"}. Never fails.
[[nodiscard]] Result<Json> claude_login_cancel(std::filesystem::path const& root);

// Opens the running sign-in's page again. Errors: login_not_running (409).
[[nodiscard]] Result<Json> claude_login_reopen(std::filesystem::path const& root);

// Stores "claude_code" or "opus" as `auxiliary_model` in engine.json, keeping the file's other members; answers
// {applies_on_next_turn: true, auxiliary_model}.
// Errors: invalid_input (400) "Opción desconocida para tareas auxiliares.", io_error.
[[nodiscard]] Result<Json> set_auxiliary_model(std::filesystem::path const& root, std::string_view choice);

}  // namespace zolk::claude_engine

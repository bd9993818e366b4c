// The developer instructions every chat's engine thread runs under, written afresh whenever the thread is started or
// resumed for a turn, so a change of names, context, servers, skills or project shows in the next turn. Three kinds
// of chat get their own identity and role rule: the principal chat, a chat the person opened in a section, and any
// other encargo. While the onboarding host conversation runs in a chat with its own prompt, that prompt replaces
// them all.
#pragma once

#include <filesystem>
#include <string>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::chat_instructions {

// The instructions for `chat` (its stored record: `id`, and `opened_by` and `project_id` when it has them).
// `data_root` is the folder that holds `.zolk-runtime`, where the person's MCP servers are listed; `skills` is the
// skills listing, an object whose `skills` array holds each skill's `name` and `enabled`.
// Errors, returned unchanged and with no partial text: those of reading the onboarding host and the personalization
// (stored_data_invalid), of the chat's memory scope (memory_scope_invalid, not_found), of the chat's project
// (not_found "Este proyecto no existe en el motor real.", objective_missing), storage_busy, storage_error.
[[nodiscard]] Result<std::string> build_chat_instructions(app_store::AppStore& store,
                                                         std::filesystem::path const& data_root, Json const& skills,
                                                         Json const& chat);

}  // namespace zolk::chat_instructions

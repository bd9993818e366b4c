// The memory side of sections: a section's and a chat's memory documents kept in order when the section goes or
// the chat moves between sections. The documents live in the memory store; the section and chat rows in the
// application store, the one store these take until the memory tool keeps documents.
#pragma once

#include <optional>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::memory_store {

// Deletes the section once its memory is in order for its chats; the chats stay, out of every section and without
// the Regente mark. Answers the store's {"ok", "deleted", "chats_moved"} ("deleted" false for a section that is not
// there). Errors: memory_scope_invalid (409), storage_busy, storage_error.
[[nodiscard]] Result<Json> delete_section_with_memory(app_store::AppStore& store, std::string_view section_id);

// Moves the chat into the section, or out of every section for none, keeping the chat's and the sections' memory
// in order; moving to another section clears the chat's Regente mark. Answers the moved chat {"id", "name",
// "session_id"}. Errors: not_found "Este chat no existe." / "Esa sesión no existe.", state_conflict "El chat
// principal no se mueve a una sesión.", memory_scope_invalid (409), storage_busy, storage_error.
[[nodiscard]] Result<Json> move_chat_to_section(app_store::AppStore& store, std::string_view chat_id,
                                                std::optional<std::string_view> section_id);

}  // namespace zolk::memory_store

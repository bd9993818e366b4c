// The memory view of one chat, resolved again from the application store whenever it is needed and never stored:
// whose profile it belongs to, which chat it was resolved for, and whether that chat is the profile's principal chat
// (the one chat that keeps the person's global memory and reaches every other chat's memory).
#pragma once

#include <string>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::memory_scope {

struct MemoryScope {
    std::string profile_id;
    std::string chat_id;
    // The chat is the profile's principal chat.
    bool principal = false;
};

// Reads the profile identity (creating the profile id on first use) and checks that the chat exists.
// Errors: memory_scope_invalid (409) for a profile id that is not text; not_found "Este chat no existe."; those of
// the profile identity (stored_data_invalid, principal_chat_unavailable); storage_busy, storage_error.
[[nodiscard]] Result<MemoryScope> resolve_memory_scope(app_store::AppStore& store, std::string_view chat_id);

}  // namespace zolk::memory_scope

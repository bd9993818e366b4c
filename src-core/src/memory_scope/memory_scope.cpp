#include "memory_scope/memory_scope.hpp"

#include "app_store/chats.hpp"
#include "app_store/profile.hpp"
#include "foundation/json.hpp"
#include "memory_scope/memory_scope_errors.hpp"

namespace zolk::memory_scope {

Result<MemoryScope> resolve_memory_scope(app_store::AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto const identity, app_store::ensure_profile_identity(store));
    auto profile_id = json_string_member(identity, "profile_id");
    if (!profile_id)
        return std::unexpected(memory_scope_invalid());
    ZOLK_TRY(app_store::read_chat_row(store, chat_id));
    auto const principal_chat_id = json_text_member(identity, "principal_chat_id");
    return MemoryScope{
        .profile_id = std::move(*profile_id),
        .chat_id = std::string(chat_id),
        .principal = principal_chat_id && *principal_chat_id == chat_id,
    };
}

}  // namespace zolk::memory_scope

#include "memory_store/section_memory.hpp"

#include "app_store/sessions.hpp"

namespace zolk::memory_store {

Result<Json> delete_section_with_memory(app_store::AppStore& store, std::string_view section_id)
{
    // FIXME: the section's memory documents are handed to its chats here once the memory tool keeps any.
    return app_store::delete_session(store, section_id);
}

Result<Json> move_chat_to_section(app_store::AppStore& store, std::string_view chat_id,
                                  std::optional<std::string_view> section_id)
{
    // FIXME: the chat's and the sections' memory documents follow the move once the memory tool keeps any.
    return app_store::move_chat_to_session(store, chat_id, section_id);
}

}  // namespace zolk::memory_store

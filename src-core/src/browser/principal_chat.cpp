#include "browser/principal_chat.hpp"

#include <utility>

namespace zolk::browser {

void PrincipalChatSlot::set_browser_principal_chat(std::optional<std::string> chat_id)
{
    // The caller's copy is made before the lock; only the swap runs under it, and the old id is freed after.
    std::scoped_lock lock(m_mutex);
    std::swap(m_chat_id, chat_id);
}

bool PrincipalChatSlot::is_principal_chat(std::string_view chat_id) const
{
    std::scoped_lock lock(m_mutex);
    return m_chat_id && *m_chat_id == chat_id;
}

}  // namespace zolk::browser

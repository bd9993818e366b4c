// The browser's copy of the principal chat id: the chat the integrated browser currently works for. One slot
// per service instance; any thread may set or test it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zolk::browser {

class PrincipalChatSlot {
public:
    // Replaces the stored chat id, or clears it when none is given. Cannot fail.
    void set_browser_principal_chat(std::optional<std::string> chat_id);

    // True when `chat_id` equals the stored one; false while none is stored.
    [[nodiscard]] bool is_principal_chat(std::string_view chat_id) const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_chat_id;  // guarded by m_mutex
};

}  // namespace zolk::browser

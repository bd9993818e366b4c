// The integrated browser's persisted state as the service holds it: its database `browser-state.sqlite3` in the
// core state folder, the principal chat it works for, and how many browser actions are under way.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>

#include "browser/principal_chat.hpp"
#include "foundation/poisoning_mutex.hpp"
#include "foundation/result.hpp"
#include "sqlite/database.hpp"

namespace zolk::browser {

struct BrowserState {
    PoisoningMutex<sqlite::Database> db;
    PrincipalChatSlot principal_chat;
    std::atomic<std::size_t> running_actions{0};  // browser actions marked running or tabs in their busy state
};

// Errors: io_error, workspace_denied (the folder), storage_error.
[[nodiscard]] Result<std::unique_ptr<BrowserState>> open_browser_state(std::filesystem::path const& root);

// True when no browser action is running and no tab is busy.
[[nodiscard]] bool browser_idle(BrowserState& browser);

// Marks one browser action running for as long as it lives.
class BrowserActionMark {
public:
    explicit BrowserActionMark(BrowserState& browser) : m_browser(&browser) { ++m_browser->running_actions; }
    BrowserActionMark(BrowserActionMark const&) = delete;
    BrowserActionMark& operator=(BrowserActionMark const&) = delete;
    ~BrowserActionMark() { --m_browser->running_actions; }

private:
    BrowserState* m_browser;
};

}  // namespace zolk::browser

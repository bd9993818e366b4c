// Whether the program may stop or switch engines now, and the one refusal when it may not. Every caller (the exit
// guard, the updater host, the engine and account switches, the limit waits) gets the same answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// Chat names are shown in busy messages cut to this many characters.
inline constexpr std::size_t kBusyChatNameChars = 60;

// The first that holds: "active_turn" (a chat's turn is being prepared), the harness's own reason, "import_busy"
// (an import job runs, or skills work holds the root), "browser_busy" (the integrated browser is not idle); nothing
// when none does. Synchronous and free of database work: it is asked from the desktop's threads.
[[nodiscard]] std::optional<std::string> busy_reason(Service& service);

// The names of the working chats ("approval_required", "stopping", "working", "running") that have a text name,
// each cut to 60 characters, in the store's chat order. A store that cannot be read gives none. Never fails.
[[nodiscard]] std::vector<std::string> busy_chat_names(Service& service);

// Whether a chat works or the harness has a reason to stay. Errors: those of the chat list's read.
[[nodiscard]] Result<bool> any_work_running(Service& service);

// engine_busy (409), naming the first working chat and how many others work.
[[nodiscard]] CoreError engine_busy_error(Service& service);

// The message of engine_busy_error for these names.
[[nodiscard]] std::string engine_busy_message(std::vector<std::string> const& names);

}  // namespace zolk::service

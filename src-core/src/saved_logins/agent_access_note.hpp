// The notice a turn carries while the person has switched off the agent's use of their saved logins and mail codes.
#pragma once

#include <optional>
#include <string>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::saved_logins {

// The fixed notice when the personalization's `agent_access` is the boolean false; none otherwise (absent or true).
// Errors: those of the personalization read (stored_data_invalid, storage_busy, storage_error).
[[nodiscard]] Result<std::optional<std::string>> agent_access_note(app_store::AppStore& store);

}  // namespace zolk::saved_logins

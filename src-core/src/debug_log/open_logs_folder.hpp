// The action that shows the logs folder to the person (POST /api/v2/debug-log/open).
#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "platform/open_folder.hpp"

namespace zolk::debug_log {

// Creates base/.zolk-runtime/core/logs when missing, opens it in the file manager without waiting, and
// answers {"opened":true,"path":<the folder as text>}. `opener` names the program that shows the folder.
// Errors: io_error when the folder cannot be created; open_failed (500) when the opener cannot be started.
[[nodiscard]] Result<Json> open_logs_folder(std::filesystem::path const& base,
                                            std::string_view opener = platform::kFolderOpenerProgram);

}  // namespace zolk::debug_log

// Where a send meets the import: a chat brought in from the engine's own history continues in Zolk only once the
// person has written its first message from the composer. Until then agents may not send to it, and its first
// turn runs in the folder approved for it, with the archived history as context.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::import {

struct ImportRuntime;

// Passes a chat the archive does not hold, a detached one and one whose continuation started.
// Errors: import_continuation_required (409) "Este chat todavía necesita su primer mensaje desde el compositor de
// Zolk.", storage_error (the archive).
[[nodiscard]] Result<void> require_import_continuation(ImportRuntime& runtime, std::string_view chat_id);

// The person's first message to an imported chat starts its continuation in its working folder; any other chat
// passes unchanged. Errors: import_continuation_folder_missing (400), storage_error (the archive).
[[nodiscard]] Result<void> chat_project_folder(ImportRuntime& runtime, std::string_view chat_id, Json const& chat);

// The archived history a continued imported chat's turn carries; the empty text for any other chat.
// Errors: import_continuation_required (409) before the continuation, storage_error.
[[nodiscard]] Result<std::string> imported_history_context(ImportRuntime& runtime, std::string_view chat_id,
                                                          std::string_view message_text);

// The approved folder of an imported chat that continues (and is not detached), or none. Errors: storage_error.
[[nodiscard]] Result<std::optional<std::string>> imported_chat_folder(ImportRuntime& runtime, std::string_view chat_id);

}  // namespace zolk::import

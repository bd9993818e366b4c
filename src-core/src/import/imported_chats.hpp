// Chats brought in from another assistant's public archive, as the views of one chat show them: the chat's record
// in the import archive, and the archived history that comes before a continued chat's own.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::import {

struct ImportRuntime;

// The chat's record in the import archive (`id`, `name`, `archived`, `pinned`, `section`, `parent`, `auxiliary`,
// `cwd`, `attachments`, `continuation_enabled`, `approved_cwd`, `detached`, `mode` "imported_public_archive"), or
// none when the archive does not hold the chat.
// Errors: none yet; storage_error once the archive holds chats.
[[nodiscard]] Result<std::optional<Json>> read_imported_chat(ImportRuntime& runtime, std::string_view chat_id);

// For a chat the archive holds and that is not detached, puts the archived native history in front of the record's
// own `native_timeline`, `native_turns` and `messages`; other chats stay as they are.
// Errors: none yet; those of the archive once it holds chats.
[[nodiscard]] Result<void> native_history_page(ImportRuntime& runtime, std::string_view chat_id, Json& chat);

}  // namespace zolk::import

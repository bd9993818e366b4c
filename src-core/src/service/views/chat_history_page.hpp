// An older page of a chat's history: the turns just before a cursor, read from the stored copy of the engine's
// history, joined with the chat's stored row and operations, with the decorations that concern past turns. Turns
// replaced by an edit of the last message are left out. Stateless: the cursor the client sends back is the paging
// state. Each store read takes the store's lock for that read only.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// The chat record (without `activity`, `timeline_cursor`, `event_cursor`, `native_activity`) whose
// `native_timeline` and `native_turns` are the `turns` stored turns just before the turn `before` (a cursor naming
// no stored turn gives an empty page), whose `messages` are the page's user and assistant entries, merged with the
// chat's operations; with `history_page` (`has_more`, `before`, `turns`), `older_page` true, `history_source`
// "codex", `history_confirmed` true and the superseded turns left out. Engine events are not folded first, and no
// live state, scheduled-task, routine, live-answer, subagent-callback or import entry is added.
// Errors: not_found "Este chat no existe.", storage_busy, storage_error, and those of the decorations, unchanged.
[[nodiscard]] Result<Json> chat_history_page(Service& service, std::string_view chat_id, std::uint64_t turns,
                                             std::string_view before);

// Removes from the answer's `messages`, `native_timeline` and `actions` every element whose `turn_id` is a turn an
// edit superseded, and from `native_turns` every element with such an `id`; sets `superseded_turns` and
// `edited_operations` (the replaced turns and their edits' operations, oldest first; both possibly empty).
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<void> drop_superseded_turns(Service& service, std::string_view chat_id, Json& answer);

}  // namespace zolk::service

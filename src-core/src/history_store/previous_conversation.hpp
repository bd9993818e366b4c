// The chat's stored history rendered as plain text for a new engine thread that knows nothing of it: one block of
// lines per turn, the newest turns kept first when the budget is short, under a header telling the engine that
// this is context and not new instructions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::history_store {

struct PreviousConversation {
    std::string text;
    std::size_t turns = 0;  // turn blocks in `text`, a cut block included
    std::size_t omitted_turns = 0;  // older blocks left out for space
    std::size_t chars = 0;  // characters of `text`
};

// At most `budget` characters of turn blocks (each counted with the two line feeds that separate it) under the
// header; nothing when no stored item gives a line.
// Errors: storage_busy, storage_error (from the history read).
[[nodiscard]] Result<std::optional<PreviousConversation>>
previous_conversation_context(app_store::AppStore& store, std::string_view chat_id, std::size_t budget);

// The line of one history item entry: "Persona: …" or "Asistente: …" for messages, "  · label: detail" for
// activity; nothing for reasoning, plans and other entries that say nothing to the engine, and for blank
// messages.
[[nodiscard]] std::optional<std::string> history_entry_line(Json const& entry);

// Every run of white space made one blank, the ends dropped.
[[nodiscard]] std::string collapse_white_space(std::string_view text);

// `collapse_white_space`, then at most 200 characters: a longer result is cut to 199 followed by "…".
[[nodiscard]] std::string compact_snippet(std::string_view text);

// The text `path` of each change, in order, joined with ", ".
[[nodiscard]] std::string changed_paths_text(Json const& changes);

}  // namespace zolk::history_store

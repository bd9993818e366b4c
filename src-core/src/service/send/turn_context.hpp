// What the send path and the turn preparation look up for every message they turn into an engine turn: the
// browser-requests context of the principal chat, and the short transcript of a chat's last messages that carries
// its recent conversation into a turn's context.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::service {

inline constexpr std::size_t kRecentConversationLines = 12;
inline constexpr std::size_t kRecentMessageChars = 400;  // Unicode scalar values; longer texts are cut

// The last 12 person and assistant messages of a chat record read with its messages, one line each
// ("Persona: …" / "Asistente: …", the text trimmed and cut to 399 characters and "…" past 400), joined with line
// feeds. A message whose text is missing or blank gives no line and does not count. Never fails.
[[nodiscard]] std::string recent_conversation_text(Json const& chat);

// The text of the browser-requests context item, given only to turns of the principal chat: for any other chat
// nothing, and the browser is not touched. For the principal chat, the integrated browser is told which chat that
// is first. Errors: those of the profile identity read (stored_data_invalid, principal_chat_unavailable,
// storage_busy, storage_error).
[[nodiscard]] Result<std::optional<std::string>> browser_requests_context_text(Service& service,
                                                                               std::string_view chat_id);

// FIXME: the onboarding introduction's prompt suffix and the folder choice and checks of chats imported from the
// engine's history come with the onboarding introduction and the import archive's continuation.

}  // namespace zolk::service

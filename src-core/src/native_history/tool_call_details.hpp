// The detail members of a tool-call item, the same for a live item and for an item of a thread read: the tool and
// server names, a short description, and what Zolk's own tools did (a message relayed to a chat, a notice marked
// as seen, a `guion` run), plus the members of a browser script call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "foundation/json.hpp"

namespace zolk::native_history {

// A text trimmed of white space, kept only when it is non-empty, has at most `max_chars` characters and holds no
// control character. A longer text is dropped, not cut.
[[nodiscard]] std::optional<std::string> bounded_clean_text(Json const& value, std::size_t max_chars);

// The detail members of `item`: any of `tool`, `server`, `description`, `relay`, `seen` and `guion`; an empty
// object when none applies.
[[nodiscard]] Json tool_call_details(Json const& item);

// For a browser script call (an "mcpToolCall" of server "cua_repl" and tool "js" or "js_reset"): {`server`,
// `tool`, `duration_ms`, `result`}. Nothing for every other item.
[[nodiscard]] std::optional<Json> browser_js_call_details(Json const& item);

}  // namespace zolk::native_history

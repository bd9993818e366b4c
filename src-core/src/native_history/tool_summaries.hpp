// Short summaries of what two of Zolk's own tools did, as the history shows them: the Spanish verb of a routines
// command, and one call of a `guion` run reduced to a few bounded members.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::native_history {

// "list" gives "listar", "run_now" "ejecutar ahora", and so on for the eight commands of the routines tool;
// any other text gives nothing.
[[nodiscard]] std::optional<std::string_view> routine_action_verb(std::string_view command);

// One call of a `guion` run: `tool` (60 characters, or null), `ok` (true unless a boolean says otherwise),
// `ms` (a non-negative integer or null), and, when the call carries them as texts, `target`, `command`,
// `action`, `error_code`, `kind` (80 characters each) and `text` (400); `uncertain` only when it is true.
// Control characters are dropped from every text. It cannot fail.
[[nodiscard]] Json summarize_guion_call(Json const& call);

}  // namespace zolk::native_history

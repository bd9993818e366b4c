// How the engine's thread and turn notifications move a native subagent's recorded status.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.hpp"
#include "subagents/subagent_record.hpp"

namespace zolk::subagents {

// 1 to 150 bytes of ASCII letters, digits, "_" and "-".
[[nodiscard]] bool has_thread_id_shape(Json const& value);

// A string with a non-blank character, at most `limit` characters and no control character, unchanged.
[[nodiscard]] std::optional<std::string> read_bounded_text(Json const& value, std::size_t limit);

// Applies one notification to a subagent record in place; unexpected input changes nothing.
void subagent_status_from_event(Subagent& record, std::string_view method, Json const& params);

}  // namespace zolk::subagents

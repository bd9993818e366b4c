// Reading the tool steps: the program's own record of its chat tools' calls (`guion`, `aviso_visto`,
// `chat_message`), kept per chat thread in the `tool-steps` folder of the engine home, and copying a recorded
// call's view into an engine item that came without its details.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::tool_steps {

// The thread's step file below the engine home folder; nothing for a thread id that is not 1 to 100 ASCII
// letters, digits, "-" or "_".
[[nodiscard]] std::optional<std::filesystem::path> tool_steps_path(std::filesystem::path const& base,
                                                                   std::string_view thread_id);

// The steps of one step file for a rewrite: empty when the file is missing or does not hold a JSON array.
// Errors: io_error when the file is there but cannot be read, so that a passing read failure is never taken for
// an empty record and the recorded steps are not replaced.
[[nodiscard]] Result<std::vector<Json>> load_tool_step_file(std::filesystem::path const& file);

// The thread's recorded steps, oldest first; empty when the id is invalid or the file is missing, unreadable or
// not a JSON array. Takes no lock: the writer replaces the file by renaming.
[[nodiscard]] std::vector<Json> read_tool_steps(std::filesystem::path const& base, std::string_view thread_id);

// An "mcpToolCall" of the server "zolk_integrations" for `guion`, `aviso_visto` or `chat_message` whose
// `arguments` are missing or null: the engine left the call's details to the program.
[[nodiscard]] bool needs_tool_details(Json const& item);

// The newest step of the turn for the item's `tool`; nothing when none is recorded.
[[nodiscard]] Json const* find_tool_step(std::span<Json const> steps, std::string_view turn_id, Json const& item);

// Fills an item without details from a step's view: `arguments` from the view (null when it has none), and
// `result` from the view when the item has none. Any other item is left as it is.
void apply_tool_step_view(Json& item, Json const& view);

}  // namespace zolk::tool_steps

// What a chat has in the program right now, recomputed for every turn: the paragraph that lists the person's MCP
// servers and the active skills between its fixed pieces.
#pragma once

#include <string>
#include <vector>

#include "foundation/json.hpp"

namespace zolk::chat_instructions {

// One label per element of the MCP server list's `servers` array, in order: its `name` ("?" when that is not
// text), a space, and "(desactivado)" when its `enabled` is false, else "(activo)". Nothing for a non-array.
[[nodiscard]] std::vector<std::string> mcp_server_labels(Json const& servers);

// The `name` of every element of the skills listing's `skills` array whose `enabled` is not false and whose `name`
// is text, in order. Nothing for a non-array.
[[nodiscard]] std::vector<std::string> enabled_skill_names(Json const& skills);

// The capabilities paragraph for the MCP server list and the skills listing (objects holding those arrays); the
// lists are joined with ", ", or read "ninguno" and "ninguna" when empty.
[[nodiscard]] std::string capabilities_paragraph(Json const& mcp_server_list, Json const& skills_list);

}  // namespace zolk::chat_instructions

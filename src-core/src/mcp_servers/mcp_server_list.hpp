// The person's MCP servers as the settings, the chat tools and the chat instructions read them: the stored
// records of `mcp-servers.json` in the core state folder shown through their public view, which never carries a
// sealed value, and the program's two own tool servers beside them.
#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::mcp_servers {

// The stored map from server name to record, in name order, as written: a missing, unreadable or non-JSON file, or
// one whose "servers" is not an object, reads as the empty object. `root` is the folder that holds `.zolk-runtime`.
// Never fails.
[[nodiscard]] Json read_mcp_servers(std::filesystem::path const& root);

// One server as the list shows it: `name`, `transport`, `command`, `args`, `url` (null when absent), `env` and
// `headers` as arrays in name order whose entries show a sealed value only as `secret` true, `enabled` (true unless
// stored false), `shared` (only for a local server) and `last_test`.
[[nodiscard]] Json mcp_server_view(std::string_view name, Json const& record);

// An object with `servers` (the view of every stored server, in name order) and `builtin` (the program's own tool
// servers). Never fails.
[[nodiscard]] Json list_mcp_servers(std::filesystem::path const& root);

}  // namespace zolk::mcp_servers

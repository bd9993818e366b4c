// The person's own MCP servers as every engine thread receives them: one entry of the thread's engine
// configuration per enabled server of `mcp-servers.json` in the core state folder, keyed "mcp_servers." and the
// server's name.
#pragma once

#include <filesystem>

#include "foundation/json.hpp"

namespace zolk::mcp_servers {

inline constexpr char const* kMcpServersFile = "mcp-servers.json";

// Adds or replaces the entries of the enabled servers in `config`, in name order: a remote server as its address
// and headers, a local one as its command, arguments and environment. Never one of the program's own server names;
// a server with an unknown transport, or whose stored values cannot be opened, is left out. A missing or unreadable
// file adds nothing, and so does a `config` that is not an object. Never fails.
void engine_mcp_server_config(std::filesystem::path const& root, Json& config);

}  // namespace zolk::mcp_servers

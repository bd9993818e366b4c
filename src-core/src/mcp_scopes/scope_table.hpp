// The token scopes of the program's own MCP servers (the chat tools, the browser tools): a scope is a random token,
// part of the address an engine thread is given for one server, that belongs to one engine connection and, once the
// engine names it, to one thread. A call that comes in on a scope acts for that thread only. The table holds at most
// kMaxScopes scopes; each server keeps its own table, with its own refusals.
//
// The table has its own short lock, held only for map work; it may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_state/engine_state.hpp"
#include "foundation/guarded.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::mcp_scopes {

inline constexpr std::size_t kMaxScopes = 1000;

// How long the engine waits for a server of the program to start and for one of its tools to answer.
inline constexpr int kStartupTimeoutSec = 10;
inline constexpr int kToolTimeoutSec = 65;

struct Scope {
    std::string server;                              // the MCP server the scope opens
    std::optional<std::string> thread_id;            // absent until bound
    engine_state::ConnectionId connection_id;        // the engine connection the scope belongs to
    std::optional<std::filesystem::path> workspace;  // the folder of a thread being started, when the server needs it
    std::vector<std::string> sessions;               // MCP session ids issued on the scope, oldest first
};

// The refusals a table answers with: its server's own named helpers.
struct ScopeErrors {
    CoreError (*limit)();   // the table is full
    CoreError (*denied)();  // an unknown token, another connection, or a scope of another thread
};

using ScopeMap = std::map<std::string, Scope, std::less<>>;  // by token

class ScopeTable {
public:
    explicit ScopeTable(ScopeErrors errors) : m_errors(errors) {}
    ScopeTable(ScopeTable const&) = delete;
    ScopeTable& operator=(ScopeTable const&) = delete;

    // The scopes under the table's lock, for readers that look one up by its token.
    [[nodiscard]] auto lock() { return m_scopes.lock(); }

    // Adds the scope under a new token and answers the token. Errors: the limit refusal when the table is full.
    [[nodiscard]] Result<std::string> open(Scope scope);

    // The token of a scope of the same server, connection and thread (`scope.thread_id`, which must be set) when
    // there is one; otherwise open(scope). Errors: as open.
    [[nodiscard]] Result<std::string> find_or_open(Scope scope);

    // Binds the token's scope to the thread the engine named; succeeds again for the same thread. Errors: the denied
    // refusal for an unknown token, a scope of another connection or one bound to another thread (nothing changes).
    [[nodiscard]] Result<void> bind(std::string_view token, std::string_view thread_id,
                                    engine_state::ConnectionId const& connection);

    // Forgets the token's scope when present.
    void release(std::string_view token);

    // Forgets every scope at once (the engine they were opened for is being stopped). Never waits.
    void clear();

private:
    [[nodiscard]] Result<std::string> open_locked(ScopeMap& scopes, Scope scope);

    ScopeErrors m_errors;
    Guarded<ScopeMap> m_scopes;
};

// A new random token: two version 4 UUIDs, each as 32 lower-case hexadecimal digits, one after the other.
[[nodiscard]] std::string new_scope_token();

// The address of a scope on the program's loopback MCP listener at `port`: "http://127.0.0.1:{port}/mcp/{token}".
[[nodiscard]] std::string scope_url(std::uint16_t port, std::string_view token);

// The engine configuration entry of an enabled server at the scope's address: {url, enabled true,
// startup_timeout_sec, tool_timeout_sec}.
[[nodiscard]] Json enabled_server_entry(std::uint16_t port, std::string_view token);

}  // namespace zolk::mcp_scopes

#include "mcp_scopes/scope_table.hpp"

#include <algorithm>
#include <utility>

#include "foundation/uuid.hpp"

namespace zolk::mcp_scopes {

Result<std::string> ScopeTable::open(Scope scope)
{
    auto scopes = m_scopes.lock();
    return open_locked(*scopes, std::move(scope));
}

Result<std::string> ScopeTable::find_or_open(Scope scope)
{
    // One lock for the search and the insertion, so two calls for one thread cannot both open a scope.
    auto scopes = m_scopes.lock();
    auto const found = std::ranges::find_if(*scopes, [&](auto const& entry) {
        Scope const& held = entry.second;
        return held.thread_id == scope.thread_id && held.connection_id == scope.connection_id &&
               held.server == scope.server;
    });
    if (found != scopes->end())
        return found->first;
    return open_locked(*scopes, std::move(scope));
}

Result<std::string> ScopeTable::open_locked(ScopeMap& scopes, Scope scope)
{
    if (scopes.size() >= kMaxScopes)
        return std::unexpected(m_errors.limit());
    auto token = new_scope_token();
    scopes.emplace(token, std::move(scope));
    return token;
}

Result<void> ScopeTable::bind(std::string_view token, std::string_view thread_id,
                              engine_state::ConnectionId const& connection)
{
    auto scopes = m_scopes.lock();
    auto const found = scopes->find(token);
    if (found == scopes->end() || found->second.connection_id != connection ||
        (found->second.thread_id && *found->second.thread_id != thread_id))
        return std::unexpected(m_errors.denied());
    found->second.thread_id = std::string(thread_id);
    return {};
}

void ScopeTable::release(std::string_view token)
{
    auto scopes = m_scopes.lock();
    if (auto const found = scopes->find(token); found != scopes->end())
        scopes->erase(found);
}

void ScopeTable::clear() { m_scopes.lock()->clear(); }

std::string new_scope_token()
{
    std::string token;
    for (int i = 0; i < 2; ++i) {
        auto uuid = new_uuid_v4();
        std::erase(uuid, '-');
        token += uuid;
    }
    return token;
}

std::string scope_url(std::uint16_t port, std::string_view token)
{
    return "http://127.0.0.1:" + std::to_string(port) + "/mcp/" + std::string(token);
}

Json enabled_server_entry(std::uint16_t port, std::string_view token)
{
    return Json{{"url", scope_url(port, token)},
                {"enabled", true},
                {"startup_timeout_sec", kStartupTimeoutSec},
                {"tool_timeout_sec", kToolTimeoutSec}};
}

}  // namespace zolk::mcp_scopes

#include "mcp_servers/engine_mcp_config.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/state_file.hpp"

namespace zolk::mcp_servers {

namespace {

constexpr std::array<std::string_view, 3> kOwnServerNames{"zolk_integrations", "zolk_chats", "cua_repl"};
constexpr int kLocalStartupTimeoutSec = 30;

Json member_or_null(Json const& object, std::string_view name)
{
    auto const it = object.find(name);
    return it == object.end() ? Json(nullptr) : *it;
}

// The stored "env" or "headers" of a record as name -> plain text. Values kept in the clear are {"value": text};
// sealed values cannot be opened here, so a record holding one is not offered to the engine.
std::optional<Json> open_stored_values(Json const& record, std::string_view key)
{
    Json out = Json::object();
    auto const it = record.find(key);
    if (it == record.end() || it->is_null())
        return out;
    if (!it->is_object())
        return std::nullopt;
    for (auto const& [name, stored] : it->items()) {
        auto const value = json_string_member(stored, "value");
        if (!stored.is_object() || stored.size() != 1 || !value)
            return std::nullopt;
        out[name] = *value;
    }
    return out;
}

std::optional<Json> server_entry(Json const& record)
{
    auto const transport = json_string_member(record, "transport");
    if (transport == "http") {
        auto headers = open_stored_values(record, "headers");
        if (!headers)
            return std::nullopt;
        return Json{{"url", member_or_null(record, "url")}, {"http_headers", std::move(*headers)}, {"enabled", true}};
    }
    if (transport == "stdio") {
        auto env = open_stored_values(record, "env");
        if (!env)
            return std::nullopt;
        // The command goes as written; the engine reports a command it cannot start.
        return Json{{"command", json_string_member(record, "command").value_or("")},
                    {"args", member_or_null(record, "args")},
                    {"env", std::move(*env)},
                    {"enabled", true},
                    {"startup_timeout_sec", kLocalStartupTimeoutSec}};
    }
    return std::nullopt;
}

}  // namespace

void engine_mcp_server_config(std::filesystem::path const& root, Json& config)
{
    if (!config.is_object())
        return;
    auto const bytes = read_file_if_present(root / ".zolk-runtime" / "core" / kMcpServersFile);
    if (!bytes || !*bytes)
        return;
    auto const list = parse_json(**bytes);
    if (!list || !list->is_object())
        return;
    auto const servers = list->find("servers");
    if (servers == list->end() || !servers->is_object())
        return;
    for (auto const& [name, record] : servers->items()) {
        if (std::ranges::find(kOwnServerNames, name) != kOwnServerNames.end() || !record.is_object())
            continue;
        if (auto const enabled = record.find("enabled"); enabled != record.end() && enabled->is_boolean() &&
                                                         !enabled->get<bool>())
            continue;
        if (auto entry = server_entry(record))
            config["mcp_servers." + name] = std::move(*entry);
    }
}

}  // namespace zolk::mcp_servers

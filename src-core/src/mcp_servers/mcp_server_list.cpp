#include "mcp_servers/mcp_server_list.hpp"

#include <string>

#include "foundation/state_file.hpp"
#include "mcp_servers/engine_mcp_config.hpp"

namespace zolk::mcp_servers {

namespace {

Json member_or_null(Json const& record, std::string_view key)
{
    auto const it = record.find(key);
    return it == record.end() ? Json(nullptr) : *it;
}

// The stored values of "env" or "headers" without their secrets: a sealed value shows only that it is sealed.
Json stored_values_view(Json const& record, std::string_view key)
{
    Json out = Json::array();
    auto const it = record.find(key);
    if (it == record.end() || !it->is_object())
        return out;
    for (auto const& [name, stored] : it->items()) {
        if (stored.is_object() && stored.contains("secret"))
            out.push_back(Json{{"name", name}, {"secret", true}});
        else
            out.push_back(Json{{"name", name}, {"value", json_member(stored, "value")}});
    }
    return out;
}

Json builtin_servers()
{
    return Json::array({
        Json{{"name", "Navegador"},
             {"id", "cua_repl"},
             {"transport", "http"},
             {"source", "Integrado · cua_repl"},
             {"tools", 2}},
        Json{{"name", "Integraciones y encargos"},
             {"id", "zolk_integrations"},
             {"transport", "http"},
             {"source", "Integrado · zolk_integrations"},
             {"tools", 6}},
    });
}

}  // namespace

Json read_mcp_servers(std::filesystem::path const& root)
{
    auto const bytes = read_file_if_present(root / ".zolk-runtime" / "core" / kMcpServersFile);
    if (!bytes || !*bytes)
        return Json::object();
    auto list = parse_json(**bytes);
    if (!list || !list->is_object())
        return Json::object();
    auto const servers = list->find("servers");
    if (servers == list->end() || !servers->is_object())
        return Json::object();
    return std::move(*servers);
}

Json mcp_server_view(std::string_view name, Json const& record)
{
    auto const enabled = record.find("enabled");
    auto const shared = record.find("shared");
    bool const local = json_text_member(record, "transport") == "stdio";
    return Json{
        {"name", name},
        {"transport", member_or_null(record, "transport")},
        {"command", member_or_null(record, "command")},
        {"args", member_or_null(record, "args")},
        {"url", member_or_null(record, "url")},
        {"env", stored_values_view(record, "env")},
        {"headers", stored_values_view(record, "headers")},
        {"enabled", enabled != record.end() && enabled->is_boolean() ? enabled->get<bool>() : true},
        {"shared", local && shared != record.end() && shared->is_boolean() && shared->get<bool>()},
        // FIXME: the result of the server's last test belongs here once the server test records one.
        {"last_test", nullptr},
    };
}

Json list_mcp_servers(std::filesystem::path const& root)
{
    Json const stored = read_mcp_servers(root);
    Json servers = Json::array();
    for (auto const& [name, record] : stored.items())
        servers.push_back(mcp_server_view(name, record.is_object() ? record : Json::object()));
    return Json{{"servers", std::move(servers)}, {"builtin", builtin_servers()}};
}

}  // namespace zolk::mcp_servers

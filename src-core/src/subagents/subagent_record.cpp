#include "subagents/subagent_record.hpp"

#include <string_view>

#include "foundation/core_error.hpp"

namespace zolk::subagents {

namespace {

CoreError unreadable(std::string_view member)
{
    return stored_data_invalid(std::string("subagent record: bad member ") + std::string(member));
}

Result<std::string> required_text(Json const& value, std::string_view name)
{
    auto const text = json_text_member(value, name);
    if (!text)
        return std::unexpected(unreadable(name));
    return std::string(*text);
}

Result<std::optional<std::string>> optional_text(Json const& value, std::string_view name)
{
    Json const& member = json_member(value, name);
    if (member.is_null())
        return std::optional<std::string>();
    if (!member.is_string())
        return std::unexpected(unreadable(name));
    return std::optional<std::string>(member.get<std::string>());
}

Json text_or_null(std::optional<std::string> const& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

bool subagent_status_is_live(Subagent const& record)
{
    return record.status == "working" || record.status == "stopping" || record.status == "unknown";
}

Result<Subagent> subagent_from_json(Json const& value)
{
    if (!value.is_object())
        return std::unexpected(unreadable("(not an object)"));
    Subagent record;
    ZOLK_TRY_ASSIGN(record.id, required_text(value, "id"));
    ZOLK_TRY_ASSIGN(record.parent, required_text(value, "parent"));
    ZOLK_TRY_ASSIGN(record.root, required_text(value, "root"));
    ZOLK_TRY_ASSIGN(record.name, required_text(value, "name"));
    ZOLK_TRY_ASSIGN(record.role, optional_text(value, "role"));
    ZOLK_TRY_ASSIGN(record.status, required_text(value, "status"));
    ZOLK_TRY_ASSIGN(record.turn_id, optional_text(value, "turn_id"));
    ZOLK_TRY_ASSIGN(record.turn_status, optional_text(value, "turn_status"));
    if (auto const it = value.find("updated_at"); it != value.end()) {
        auto const updated_at = json_signed_integer(*it);
        if (!updated_at)
            return std::unexpected(unreadable("updated_at"));
        record.updated_at = *updated_at;
    }
    if (auto const it = value.find("stop_requested"); it != value.end()) {
        if (!it->is_boolean())
            return std::unexpected(unreadable("stop_requested"));
        record.stop_requested = it->get<bool>();
    }
    return record;
}

Json subagent_to_json(Subagent const& record)
{
    return Json{
        {"id", record.id},
        {"parent", record.parent},
        {"root", record.root},
        {"name", record.name},
        {"role", text_or_null(record.role)},
        {"status", record.status},
        {"turn_id", text_or_null(record.turn_id)},
        {"turn_status", text_or_null(record.turn_status)},
        {"updated_at", record.updated_at},
        {"stop_requested", record.stop_requested},
    };
}

Json subagent_view(Subagent const& record)
{
    return Json{
        {"id", record.id},
        {"parent_thread_id", record.parent},
        {"root_thread_id", record.root},
        {"name", record.name},
        {"role", text_or_null(record.role)},
        {"status", record.status},
        {"turn_status", text_or_null(record.turn_status)},
        {"turn_id", text_or_null(record.turn_id)},
        {"updated_at", record.updated_at},
        {"stop_requested", record.stop_requested},
        {"source", "codex_native_subagent"},
        {"objective_completed", false},
    };
}

}  // namespace zolk::subagents

#include "model_defaults/model_choice.hpp"

#include <algorithm>

namespace zolk::model_defaults {

namespace {

constexpr std::size_t kMaxModelIdBytes = 100;

// A field of either form: the member `name` of an object, or element `index` of an array. Nothing when the
// value is absent.
Json const* field(Json const& value, std::string_view name, std::size_t index)
{
    if (value.is_object()) {
        auto const it = value.find(name);
        return it == value.end() ? nullptr : &*it;
    }
    return index < value.size() ? &value[index] : nullptr;
}

bool has_form(Json const& value, std::size_t field_count)
{
    return value.is_object() || (value.is_array() && value.size() <= field_count);
}

}  // namespace

bool is_valid_model_id(std::string_view model)
{
    return !model.empty() && model.size() <= kMaxModelIdBytes && std::ranges::all_of(model, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
               || c == '/' || c == ':' || c == '_';
    });
}

std::string_view role_name(Role role) { return role == Role::principal ? "principal" : "agent"; }

std::optional<Role> role_from_name(std::string_view name)
{
    if (name == "principal")
        return Role::principal;
    if (name == "agent")
        return Role::agent;
    return std::nullopt;
}

OrderedJson choice_to_json(Choice const& choice)
{
    OrderedJson out = OrderedJson::object();
    out["model"] = choice.model;
    out["effort"] = choice.effort ? OrderedJson(*choice.effort) : OrderedJson(nullptr);
    return out;
}

OrderedJson record_to_json(Record const& record)
{
    OrderedJson out = OrderedJson::object();
    out["role"] = role_name(record.role);
    out["last_applied"] = choice_to_json(record.last_applied);
    out["preserved"] = record.preserved;
    out["pending"] = record.pending ? choice_to_json(*record.pending) : OrderedJson(nullptr);
    return out;
}

std::optional<Choice> choice_from_json(Json const& value)
{
    if (!has_form(value, 2))
        return std::nullopt;
    Json const* model = field(value, "model", 0);
    if (!model || !model->is_string())
        return std::nullopt;
    Choice choice{model->get<std::string>(), std::nullopt};
    if (Json const* effort = field(value, "effort", 1); effort && !effort->is_null()) {
        if (!effort->is_string())
            return std::nullopt;
        choice.effort = effort->get<std::string>();
    }
    return choice;
}

std::optional<Record> record_from_json(Json const& value)
{
    if (!has_form(value, 4))
        return std::nullopt;
    Json const* role = field(value, "role", 0);
    Json const* last_applied = field(value, "last_applied", 1);
    Json const* preserved = field(value, "preserved", 2);
    Json const* pending = field(value, "pending", 3);
    // The object form may leave out `pending`, which then reads as none; the array form names all four fields.
    if (!pending && !value.is_object())
        return std::nullopt;
    if (!role || !last_applied || !preserved || !role->is_string() || !preserved->is_boolean())
        return std::nullopt;
    auto parsed_role = role_from_name(role->get_ref<std::string const&>());
    auto parsed_last = choice_from_json(*last_applied);
    if (!parsed_role || !parsed_last)
        return std::nullopt;
    Record record{*parsed_role, std::move(*parsed_last), preserved->get<bool>(), std::nullopt};
    if (pending && !pending->is_null()) {
        auto parsed_pending = choice_from_json(*pending);
        if (!parsed_pending)
            return std::nullopt;
        record.pending = std::move(parsed_pending);
    }
    return record;
}

}  // namespace zolk::model_defaults

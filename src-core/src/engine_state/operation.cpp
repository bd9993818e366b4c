#include "engine_state/operation.hpp"

#include <array>
#include <cstddef>

namespace zolk::engine_state {

namespace {

constexpr std::array<std::string_view, 7> kFields{
    "key", "thread_id", "fingerprint", "state", "turn_id", "terminal_conflict", "stop_requested",
};

// The seven fields in declared order; null pointers for the absent ones. Nothing when the value has neither
// form or an array is longer than the record.
std::optional<std::array<Json const*, 7>> fields_of(Json const& value)
{
    std::array<Json const*, 7> out{};
    if (value.is_object()) {
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            auto const it = value.find(kFields[i]);
            if (it != value.end())
                out[i] = &*it;
        }
        return out;
    }
    if (!value.is_array() || value.size() > kFields.size())
        return std::nullopt;
    for (std::size_t i = 0; i < value.size(); ++i)
        out[i] = &value[i];
    return out;
}

bool read_text(Json const* value, std::string& out)
{
    if (!value || !value->is_string())
        return false;
    out = value->get<std::string>();
    return true;
}

// Absent keeps the default; present must be a boolean.
bool read_flag(Json const* value, bool& out)
{
    if (!value)
        return true;
    if (!value->is_boolean())
        return false;
    out = value->get<bool>();
    return true;
}

}  // namespace

std::optional<Operation> read_operation(Json const& value)
{
    auto const fields = fields_of(value);
    if (!fields)
        return std::nullopt;
    auto const& [key, thread_id, fingerprint, state, turn_id, terminal_conflict, stop_requested] = *fields;
    Operation op;
    if (!read_text(key, op.key) || !read_text(thread_id, op.thread_id) || !read_text(fingerprint, op.fingerprint))
        return std::nullopt;
    if (!state)
        return std::nullopt;
    auto const parsed_state = deserialize_turn_state(*state);
    if (!parsed_state)
        return std::nullopt;
    op.state = *parsed_state;
    // The array form has no names to tell a left-off turn from a forgotten one, so it must carry it.
    if (!turn_id && value.is_array())
        return std::nullopt;
    if (turn_id && !turn_id->is_null()) {
        if (!turn_id->is_string())
            return std::nullopt;
        op.turn_id = turn_id->get<std::string>();
    }
    if (!read_flag(terminal_conflict, op.terminal_conflict) || !read_flag(stop_requested, op.stop_requested))
        return std::nullopt;
    return op;
}

Json operation_to_json(Operation const& operation)
{
    Json out = Json::object();
    out["key"] = operation.key;
    out["thread_id"] = operation.thread_id;
    out["fingerprint"] = operation.fingerprint;
    out["state"] = turn_state_name(operation.state);
    out["turn_id"] = operation.turn_id ? Json(*operation.turn_id) : Json(nullptr);
    out["terminal_conflict"] = operation.terminal_conflict;
    out["stop_requested"] = operation.stop_requested;
    return out;
}

}  // namespace zolk::engine_state

#include "harness/turns/event_operations.hpp"


namespace zolk::harness {

Json& agent_message_entry(std::map<std::string, Json, std::less<>>& records, std::string_view key,
                          AgentMessageEvent const& event)
{
    auto existing = records.find(key);
    if (existing != records.end())
        return existing->second;
    Json const& data = event.data;
    Json record = {
        {"thread_id", event.thread_id},
        {"turn_id", event.turn_id ? Json(*event.turn_id) : Json(nullptr)},
        {"item_id", event.item_id},
        {"type", "agentMessage"},
        {"role", "assistant"},
        {"body", json_string_member(data, "text").value_or("")},
        {"phase", data.is_object() && data.contains("phase") ? data["phase"] : Json(nullptr)},
        {"first_event_id", event.event_id},
        {"completed", true},
    };
    return records.emplace(std::string(key), std::move(record)).first->second;
}

std::optional<std::string> event_turn_id(std::optional<std::string> explicit_turn_id, Json const& params)
{
    if (explicit_turn_id)
        return explicit_turn_id;
    if (params.is_object() && params.contains("turn"))
        return json_string_member(params["turn"], "id");
    return std::nullopt;
}

}  // namespace zolk::harness

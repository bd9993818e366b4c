#include "subagents/subagent_signals.hpp"

#include <string_view>

namespace zolk::subagents {

namespace {

// The item addresses the subagent's parent thread.
bool addresses_parent(Json const& data, std::string_view parent)
{
    Json const& receivers = json_member(data, "receiver_thread_ids");
    if (!receivers.is_array())
        return false;
    for (Json const& receiver : receivers) {
        if (receiver.is_string() && receiver.get_ref<std::string const&>() == parent)
            return true;
    }
    return false;
}

std::optional<std::string_view> signal_kind(Json const& event, Subagent const* record)
{
    auto const method = json_text_member(event, "method").value_or("");
    Json const& data = json_member(event, "data");
    if (method == "policy/approvalDeclined" && record)
        return "approval";
    if (method == "turn/completed" && record)
        return "terminal";
    if (method == "turn/completed" && json_text_member(data, "status") == "interrupted")
        return "cancel";
    if (method == "item/completed" && record &&
        json_text_member(json_member(data, "result"), "native_kind") == "interacted" &&
        addresses_parent(data, record->parent))
        return "message";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> callback_signal_key(Json const& event, Subagent const* record)
{
    auto const turn_id = json_text_member(event, "turn_id");
    if (!turn_id || turn_id->empty())
        return std::nullopt;
    auto const kind = signal_kind(event, record);
    if (!kind)
        return std::nullopt;
    std::string key(json_text_member(event, "thread_id").value_or(""));
    key.append(":").append(*turn_id).append(":").append(*kind);
    return key;
}

}  // namespace zolk::subagents

#include "subagents/subagent_signals.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "harness/harness.hpp"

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

std::optional<std::string_view> signal_kind(Json const& event, std::optional<Json> const& record)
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
        json_text_member(json_member(data, "result"), "native_kind") == "interacted") {
        auto const parent = json_text_member(*record, "parent");
        if (parent && addresses_parent(data, *parent))
            return "message";
    }
    return std::nullopt;
}

}  // namespace

void record_subagent_signal(harness::Harness& harness, Json const& event)
{
    auto const thread_id = std::string(json_text_member(event, "thread_id").value_or(""));
    auto const turn_id = json_text_member(event, "turn_id");
    if (!turn_id || turn_id->empty())
        return;
    std::optional<Json> record;
    {
        auto records = harness.subagents.lock();
        if (auto const it = records->find(thread_id); it != records->end())
            record = it->second;
    }
    auto const kind = signal_kind(event, record);
    if (!kind)
        return;
    std::string key = thread_id;
    key.append(":").append(*turn_id).append(":").append(*kind);
    harness.callback_signals.lock()->insert_or_assign(std::move(key), event);
}

}  // namespace zolk::subagents

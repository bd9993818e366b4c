#include "subagents/native_subagent_event.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "subagents/subagent_status.hpp"

namespace zolk::subagents {

namespace {

constexpr std::array<std::string_view, 4> kActivityKinds{"started", "completed", "interacted", "interrupted"};
constexpr std::string_view kResultSource = "codex_native_subagents";

}  // namespace

std::optional<Json> native_subagent_event(Json const& item)
{
    auto const type = json_text_member(item, "type");
    if (type == "subAgentActivity") {
        Json const& thread_id = json_member(item, "agentThreadId");
        auto const kind = json_text_member(item, "kind");
        if (!has_thread_id_shape(thread_id) || !kind || std::ranges::find(kActivityKinds, *kind) == kActivityKinds.end())
            return std::nullopt;
        Json result = {{"source", kResultSource}, {"status", "completed"}, {"native_kind", *kind}};
        return Json{{"type", "collabToolCall"},
                    {"tool", *kind},
                    {"receiver_thread_ids", Json::array({thread_id})},
                    {"result", std::move(result)}};
    }
    if (type == "collabAgentToolCall") {
        Json const& receivers = json_member(item, "receiverThreadIds");
        if (!receivers.is_array())
            return std::nullopt;
        Json receiver_ids = Json::array();
        for (Json const& receiver : receivers) {
            if (receiver.is_string())
                receiver_ids.push_back(receiver);
        }
        Json const& sender = json_member(item, "senderThreadId");
        Json result = {{"source", kResultSource}, {"status", json_member(item, "status")}};
        return Json{{"type", "collabToolCall"},
                    {"tool", json_member(item, "tool")},
                    {"sender_thread_id", has_thread_id_shape(sender) ? sender : Json(nullptr)},
                    {"receiver_thread_ids", std::move(receiver_ids)},
                    {"result", std::move(result)}};
    }
    return std::nullopt;
}

}  // namespace zolk::subagents

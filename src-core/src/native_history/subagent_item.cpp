#include "native_history/subagent_item.hpp"

#include <algorithm>
#include <array>

#include "native_history/json_paths.hpp"

namespace zolk::native_history {

namespace {

constexpr std::size_t kThreadIdMaxBytes = 150;
constexpr std::array<std::string_view, 4> kActivityKinds{"started", "completed", "interacted", "interrupted"};
constexpr std::string_view kResultSource = "codex_native_subagents";

}  // namespace

bool is_subagent_thread_id(std::string_view text)
{
    return !text.empty() && text.size() <= kThreadIdMaxBytes && std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::optional<Json> native_subagent_event(Json const& item)
{
    Json const& type = at(item, "type");
    if (is_text_equal(type, "subAgentActivity")) {
        auto const thread_id = as_text(at(item, "agentThreadId"));
        auto const kind = as_text(at(item, "kind"));
        if (!thread_id || !is_subagent_thread_id(*thread_id) || !kind ||
            std::ranges::find(kActivityKinds, *kind) == kActivityKinds.end())
            return std::nullopt;
        return Json{{"type", "collabToolCall"},
                    {"tool", *kind},
                    {"receiver_thread_ids", Json::array({*thread_id})},
                    {"result", {{"source", kResultSource}, {"status", "completed"}, {"native_kind", *kind}}}};
    }
    if (is_text_equal(type, "collabAgentToolCall")) {
        Json const& receivers = at(item, "receiverThreadIds");
        if (!receivers.is_array())
            return std::nullopt;
        Json receiver_ids = Json::array();
        for (Json const& receiver : receivers) {
            if (receiver.is_string())
                receiver_ids.push_back(receiver);
        }
        auto const sender = as_text(at(item, "senderThreadId"));
        return Json{{"type", "collabToolCall"},
                    {"tool", at(item, "tool")},
                    {"sender_thread_id", sender && is_subagent_thread_id(*sender) ? Json(*sender) : Json(nullptr)},
                    {"receiver_thread_ids", std::move(receiver_ids)},
                    {"result", {{"source", kResultSource}, {"status", at(item, "status")}}}};
    }
    return std::nullopt;
}

}  // namespace zolk::native_history

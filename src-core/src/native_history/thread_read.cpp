#include "native_history/thread_read.hpp"

#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "foundation/core_error.hpp"
#include "native_history/item_images.hpp"
#include "native_history/native_history_errors.hpp"
#include "native_history/json_paths.hpp"
#include "native_history/tool_call_details.hpp"
#include "subagents/native_subagent_event.hpp"

namespace zolk::native_history {

namespace {

constexpr std::size_t kWebSearchQueryMaxBytes = 4096;

// Whole seconds to milliseconds; null for anything that is not an integer or whose product leaves int64.
Json seconds_to_ms(Json const& seconds)
{
    if (!seconds.is_number_integer())
        return nullptr;
    if (seconds.is_number_unsigned() &&
        seconds.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return nullptr;
    std::int64_t ms = 0;
    if (__builtin_mul_overflow(seconds.get<std::int64_t>(), std::int64_t{1000}, &ms))
        return nullptr;
    return ms;
}

Json turn_entry(Json const& turn, std::string_view turn_id)
{
    return Json{{"id", turn_id},
                {"status", at(turn, "status")},
                {"started_at_ms", seconds_to_ms(at(turn, "startedAt"))},
                {"completed_at_ms", seconds_to_ms(at(turn, "completedAt"))},
                {"duration_ms", at(turn, "durationMs")}};
}

Json order_value(NativeHistory const& history) { return static_cast<std::uint64_t>(history.timeline.size()); }

Json message_entry(Json const& item, std::string_view type, std::string_view item_id, std::string_view turn_id,
                   std::string const& text, Json order)
{
    Json entry = {{"id", item_id},
                  {"item_id", item_id},
                  {"type", type},
                  {"role", type == "agentMessage" ? "assistant" : "user"},
                  {"body", text},
                  {"text", text},
                  {"turn_id", turn_id},
                  {"origin", "Codex"},
                  {"source", "native_history"},
                  {"client_id", at(item, "clientId")},
                  {"phase", at(item, "phase")},
                  {"status", at(item, "status")},
                  {"order", std::move(order)}};
    if (auto images = retain_tool_image_items(at(item, "images")))
        entry["images"] = std::move(*images);
    return entry;
}

void add_kind_members(Json& entry, std::string_view type, Json const& item)
{
    if (type == "webSearch") {
        auto const query = as_text(at(item, "query"));
        if (query && query->size() <= kWebSearchQueryMaxBytes)
            entry["query"] = *query;
    } else if (type == "limitWait") {
        Json const& resets_at = at(item, "resetsAt");
        Json const& engine = at(item, "engine");
        entry["resets_at"] = is_non_negative_integer(resets_at) ? resets_at : Json(nullptr);
        bool const known_engine =
            is_text_equal(engine, "codex") || is_text_equal(engine, "antigravity") || is_text_equal(engine, "claude");
        entry["engine"] = known_engine ? engine : Json(nullptr);
    } else if (type == "fileChange") {
        entry["changes"] = at(item, "changes");
    } else if (type == "commandExecution") {
        entry["command"] = at(item, "command");
        // The output is kept whole: the history shows what the command printed, not a digest of it.
        entry["result"] = {{"exit_code", at(item, "exitCode")}, {"output", at(item, "aggregatedOutput")}};
    }
}

Json activity_entry(Json const& item, std::string_view type, std::string_view item_id, std::string_view turn_id,
                    Json order)
{
    Json entry = {{"item_id", item_id}, {"turn_id", turn_id},           {"kind", type},
                  {"type", type},       {"status", at(item, "status")}, {"source", "Codex"}};
    add_kind_members(entry, type, item);
    if (auto image_result = image_generation_status(item))
        entry["image_result"] = std::move(*image_result);
    if (auto images = retain_tool_image_items(at(item, "images")))
        entry["images"] = std::move(*images);
    entry.update(tool_call_details(item));
    if (auto browser = browser_js_call_details(item))
        entry.update(*browser);
    entry["type"] = type;
    if (auto subagent = subagents::native_subagent_event(item))
        entry.update(*subagent);
    entry["order"] = std::move(order);
    return entry;
}

// The message text of a user or assistant item; nothing when the item's own form is wrong.
std::optional<std::string> message_text(Json const& item, std::string_view type)
{
    if (type == "agentMessage") {
        auto const text = as_text(at(item, "text"));
        if (!text)
            return std::nullopt;
        return std::string(*text);
    }
    Json const& content = at(item, "content");
    if (!content.is_array())
        return std::nullopt;
    std::string text;
    bool first = true;
    for (std::string const& part : user_message_texts(content)) {
        if (!first)
            text += '\n';
        text += part;
        first = false;
    }
    return text;
}

}  // namespace

Json NativeHistory::to_json() const& { return NativeHistory(*this).to_json(); }

Json NativeHistory::to_json() &&
{
    return Json{{"messages", std::move(messages)}, {"turns", std::move(turns)}, {"activity", std::move(activity)},
                {"timeline", std::move(timeline)}, {"source", "codex"},         {"confirmed", true}};
}

std::vector<std::string> user_message_texts(Json const& parts)
{
    std::vector<std::string> texts;
    if (!parts.is_array())
        return texts;
    for (Json const& part : parts) {
        auto const text = as_text(at(part, "text"));
        if (is_text_equal(at(part, "type"), "text") && text)
            texts.emplace_back(*text);
    }
    return texts;
}

Result<NativeHistory> convert_thread_read(Json const& thread)
{
    Json const& turns = at(thread, "turns");
    if (!turns.is_array())
        return std::unexpected(invalid_thread_response());

    NativeHistory history;
    // Both kinds of id key rows of the stored history, so a repeat anywhere in the thread refuses the read: a
    // repeated turn would otherwise fail every later first fill of the chat on its primary key.
    std::unordered_set<std::string_view> seen_turns;
    std::unordered_set<std::string_view> seen_items;
    for (Json const& turn : turns) {
        auto const turn_id = as_text(at(turn, "id"));
        if (!turn_id || turn_id->empty() || !seen_turns.insert(*turn_id).second)
            return std::unexpected(invalid_thread_response());
        history.turns.push_back(turn_entry(turn, *turn_id));

        Json const& items = at(turn, "items");
        if (!items.is_array())
            return std::unexpected(invalid_thread_response());
        for (Json const& item : items) {
            auto const type = as_text(at(item, "type"));
            auto const item_id = as_text(at(item, "id"));
            if (!type || !item_id || item_id->empty() || !seen_items.insert(*item_id).second)
                return std::unexpected(invalid_thread_response());

            if (*type == "agentMessage" || *type == "userMessage") {
                auto const text = message_text(item, *type);
                if (!text)
                    return std::unexpected(invalid_thread_response());
                Json entry = message_entry(item, *type, *item_id, *turn_id, *text, order_value(history));
                history.timeline.push_back(entry);
                history.messages.push_back(std::move(entry));
            } else {
                Json entry = activity_entry(item, *type, *item_id, *turn_id, order_value(history));
                history.timeline.push_back(entry);
                history.activity.push_back(std::move(entry));
            }
        }
    }
    return history;
}

}  // namespace zolk::native_history

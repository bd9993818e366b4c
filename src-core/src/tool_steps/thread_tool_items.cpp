#include "tool_steps/thread_tool_items.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tool_steps/thread_items.hpp"
#include "tool_steps/tool_step_reader.hpp"

namespace zolk::tool_steps {

namespace {

constexpr std::string_view kServer = "zolk_integrations";

bool is_text(Json const& value, std::string_view text)
{
    return value.is_string() && value.get_ref<std::string const&>() == text;
}

// The tool name of a chat tool call of the program's own server, whatever its arguments; nothing otherwise.
std::optional<std::string_view> chat_tool_of(Json const& item)
{
    if (!is_text(json_member(item, "type"), "mcpToolCall") || !is_text(json_member(item, "server"), kServer))
        return std::nullopt;
    Json const& tool = json_member(item, "tool");
    if (!tool.is_string())
        return std::nullopt;
    std::string_view const name = tool.get_ref<std::string const&>();
    if (name != "guion" && name != "aviso_visto" && name != "chat_message")
        return std::nullopt;
    return name;
}

// The step after skipping `skip` steps of this turn and tool, in file order.
Json const* nth_step(std::span<Json const> steps, std::string_view turn_id, std::string_view tool, std::size_t skip)
{
    for (auto const& step : steps) {
        if (!is_text(json_member(step, "turn"), turn_id) || !is_text(json_member(step, "tool"), tool))
            continue;
        if (skip == 0)
            return &step;
        --skip;
    }
    return nullptr;
}

}  // namespace

void enrich_thread_tool_items(Json& thread, std::span<Json const> steps)
{
    if (steps.empty())
        return;
    std::map<std::string, std::size_t, std::less<>> seen;  // calls of each tool so far in the current turn
    std::optional<std::size_t> current_turn;
    for_each_turn_item(thread, [&](TurnItem const& at) {
        if (at.turn_index != current_turn) {
            seen.clear();
            current_turn = at.turn_index;
        }
        auto const tool = chat_tool_of(at.item);
        if (!tool)
            return;
        auto [count, inserted] = seen.try_emplace(std::string(*tool), 0);
        std::size_t const earlier = count->second++;
        if (Json const* step = nth_step(steps, at.turn_id, *tool, earlier))
            apply_tool_step_view(at.item, json_member(*step, "view"));
    });
}

}  // namespace zolk::tool_steps

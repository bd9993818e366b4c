#include "tool_steps/tool_step_reader.hpp"

#include <algorithm>

#include "foundation/state_file.hpp"

namespace zolk::tool_steps {

namespace {

constexpr std::size_t kThreadIdMaxChars = 100;
constexpr std::string_view kStepsFolder = "tool-steps";
constexpr std::string_view kServer = "zolk_integrations";

bool is_text(Json const& value, std::string_view text)
{
    return value.is_string() && value.get_ref<std::string const&>() == text;
}

bool is_thread_id(std::string_view id)
{
    return !id.empty() && id.size() <= kThreadIdMaxChars && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

}  // namespace

std::optional<std::filesystem::path> tool_steps_path(std::filesystem::path const& base, std::string_view thread_id)
{
    if (!is_thread_id(thread_id))
        return std::nullopt;
    return base / kStepsFolder / (std::string(thread_id) + ".json");
}

Result<std::vector<Json>> load_tool_step_file(std::filesystem::path const& file)
{
    auto bytes = read_file_if_present(file);
    if (!bytes)
        return std::unexpected(std::move(bytes).error());
    if (!*bytes)
        return std::vector<Json>();
    auto parsed = parse_json(**bytes);
    if (!parsed || !parsed->is_array())
        return std::vector<Json>();
    return std::vector<Json>(std::make_move_iterator(parsed->begin()), std::make_move_iterator(parsed->end()));
}

std::vector<Json> read_tool_steps(std::filesystem::path const& base, std::string_view thread_id)
{
    auto const path = tool_steps_path(base, thread_id);
    if (!path)
        return {};
    auto steps = load_tool_step_file(*path);
    return steps ? std::move(*steps) : std::vector<Json>();
}

bool needs_tool_details(Json const& item)
{
    Json const& tool = json_member(item, "tool");
    return is_text(json_member(item, "type"), "mcpToolCall") && is_text(json_member(item, "server"), kServer) &&
           (is_text(tool, "guion") || is_text(tool, "aviso_visto") || is_text(tool, "chat_message")) &&
           json_member(item, "arguments").is_null();
}

Json const* find_tool_step(std::span<Json const> steps, std::string_view turn_id, Json const& item)
{
    Json const& tool = json_member(item, "tool");
    if (!tool.is_string())
        return nullptr;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (is_text(json_member(*it, "turn"), turn_id) && is_text(json_member(*it, "tool"), tool.get_ref<std::string const&>()))
            return &*it;
    }
    return nullptr;
}

void apply_tool_step_view(Json& item, Json const& view)
{
    if (!needs_tool_details(item))
        return;
    item["arguments"] = json_member(view, "arguments");
    Json const& result = json_member(view, "result");
    if (json_member(item, "result").is_null() && !result.is_null())
        item["result"] = result;
}

}  // namespace zolk::tool_steps

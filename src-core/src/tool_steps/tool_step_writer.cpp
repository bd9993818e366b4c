#include "tool_steps/tool_step_writer.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/state_file.hpp"
#include "tool_steps/tool_step_reader.hpp"

namespace zolk::tool_steps {

namespace {

// One lock for every chat's file: writes are rare and short, and one lock keeps two writers of one file apart.
std::mutex& tool_step_lock()
{
    static std::mutex lock;
    return lock;
}

bool is_text(Json const& value, std::string_view text)
{
    return value.is_string() && value.get_ref<std::string const&>() == text;
}

std::string result_text(Result<Json> const& outcome)
{
    if (outcome)
        return compact_json(*outcome);
    Json failure = Json::object();
    failure["error_code"] = outcome.error().code;
    failure["message"] = outcome.error().message;
    failure["ok"] = false;
    return compact_json(failure);
}

Json text_result(Result<Json> const& outcome)
{
    Json part = Json::object();
    part["text"] = result_text(outcome);
    part["type"] = "text";
    Json result = Json::object();
    result["content"] = Json::array({std::move(part)});
    return result;
}

// The named arguments of a call, a missing one (or arguments that are not an object) as null.
Json picked_arguments(Json const& arguments, std::initializer_list<std::string_view> names)
{
    Json picked = Json::object();
    for (auto const name : names)
        picked[std::string(name)] = json_member(arguments, name);
    return picked;
}

bool same_step(Json const& step, std::string_view turn_id, std::string_view tool, std::string_view wire)
{
    return is_text(json_member(step, "turn"), turn_id) && is_text(json_member(step, "tool"), tool) &&
           is_text(json_member(step, "wire"), wire);
}

// The file's text; nothing when the list cannot be serialised, which must then leave the file alone rather than
// replace the recorded steps with nothing.
std::optional<std::string> serialised(std::vector<Json>&& steps)
{
    try {
        return compact_json(Json(std::move(steps)));
    } catch (std::exception const&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<Json> tool_step_view(std::string_view tool, Json const& arguments, Result<Json> const& outcome)
{
    Json view = Json::object();
    if (tool == "guion") {
        view["arguments"] = picked_arguments(arguments, {"code"});
        view["result"] = text_result(outcome);
    } else if (tool == "aviso_visto") {
        view["arguments"] = picked_arguments(arguments, {"motivo"});
        view["result"] = text_result(outcome);
    } else if (tool == "chat_message") {
        view["arguments"] = picked_arguments(arguments, {"chat_id", "message"});
    } else {
        return std::nullopt;
    }
    return view;
}

void record_tool_step(std::filesystem::path const& base, std::string_view thread_id, std::string_view turn_id,
                      std::string_view tool, std::string_view wire, Json view)
{
    auto const path = tool_steps_path(base, thread_id);
    if (!path)
        return;
    std::lock_guard const hold(tool_step_lock());

    auto loaded = load_tool_step_file(*path);
    if (!loaded)
        return;
    std::vector<Json> steps = std::move(*loaded);
    if (std::ranges::any_of(steps, [&](Json const& step) { return same_step(step, turn_id, tool, wire); }))
        return;

    Json step = Json::object();
    step["tool"] = tool;
    step["turn"] = turn_id;
    step["view"] = std::move(view);
    step["wire"] = wire;
    steps.push_back(std::move(step));
    if (steps.size() > kMaxToolSteps)
        steps.erase(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() - kMaxToolSteps));

    auto text = serialised(std::move(steps));
    if (!text)
        return;
    (void)create_private_dirs(path->parent_path());
    (void)write_file_atomically(*path, *text, TempName::StemUuid);
}

}  // namespace zolk::tool_steps

#include "native_history/tool_summaries.hpp"

#include <array>
#include <utility>

#include "foundation/text_clean.hpp"
#include "native_history/json_paths.hpp"

namespace zolk::native_history {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kRoutineVerbs{{
    {"get", "consultar"},
    {"list", "listar"},
    {"pause", "pausar"},
    {"create", "crear"},
    {"update", "editar"},
    {"resume", "reanudar"},
    {"cancel", "cancelar"},
    {"run_now", "ejecutar ahora"},
}};

constexpr std::array<std::string_view, 5> kShortCallMembers{"target", "command", "action", "error_code", "kind"};

constexpr std::size_t kToolMaxChars = 60;
constexpr std::size_t kShortMemberMaxChars = 80;
constexpr std::size_t kTextMaxChars = 400;

}  // namespace

std::optional<std::string_view> routine_action_verb(std::string_view command)
{
    for (auto const& [name, verb] : kRoutineVerbs) {
        if (name == command)
            return verb;
    }
    return std::nullopt;
}

Json summarize_guion_call(Json const& call)
{
    Json summary = Json::object();
    auto const tool = as_text(at(call, "tool"));
    summary["tool"] = tool ? Json(strip_control_chars_max(*tool, kToolMaxChars)) : Json(nullptr);
    Json const& ok = at(call, "ok");
    summary["ok"] = ok.is_boolean() ? ok.get<bool>() : true;
    Json const& ms = at(call, "ms");
    summary["ms"] = is_non_negative_integer(ms) ? ms : Json(nullptr);
    for (std::string_view const name : kShortCallMembers) {
        if (auto const text = as_text(at(call, name)))
            summary[std::string(name)] = strip_control_chars_max(*text, kShortMemberMaxChars);
    }
    if (auto const text = as_text(at(call, "text")))
        summary["text"] = strip_control_chars_max(*text, kTextMaxChars);
    if (Json const& uncertain = at(call, "uncertain"); uncertain.is_boolean() && uncertain.get<bool>())
        summary["uncertain"] = true;
    return summary;
}

}  // namespace zolk::native_history

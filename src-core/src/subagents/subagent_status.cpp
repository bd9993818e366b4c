#include "subagents/subagent_status.hpp"

#include "foundation/text_clean.hpp"
#include "foundation/utf8.hpp"

namespace zolk::subagents {

namespace {

std::string status_from_thread_status(Json const& status, bool stop_requested)
{
    auto const type = json_string_member(status, "type");
    if (type == "idle")
        return "idle";
    if (type == "active")
        return stop_requested ? "stopping" : "working";
    if (type == "notLoaded")
        return "not_loaded";
    if (type == "systemError")
        return "error";
    return "unknown";
}

std::string status_from_turn_status(std::optional<std::string> const& turn_status)
{
    if (turn_status == "inProgress")
        return "working";
    if (turn_status == "interrupting")
        return "stopping";
    if (turn_status == "completed" || turn_status == "interrupted")
        return "idle";
    if (turn_status == "failed")
        return "error";
    return "unknown";
}

}  // namespace

bool has_thread_id_shape(Json const& value)
{
    if (!value.is_string())
        return false;
    auto const& text = value.get_ref<std::string const&>();
    if (text.empty() || text.size() > 150)
        return false;
    for (char c : text) {
        bool const ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<std::string> read_bounded_text(Json const& value, std::size_t limit)
{
    if (!value.is_string())
        return std::nullopt;
    auto const& text = value.get_ref<std::string const&>();
    if (trim_unicode_white_space(text).empty() || utf8_length(text) > limit || has_control_char(text))
        return std::nullopt;
    return text;
}

void subagent_status_from_event(Subagent& record, std::string_view method, Json const& params)
{
    if (method == "thread/status/changed") {
        Json const status = params.is_object() && params.contains("status") ? params["status"] : Json();
        record.status = status_from_thread_status(status, record.stop_requested);
        return;
    }
    if (method != "turn/started" && method != "turn/completed")
        return;
    Json const turn = params.is_object() && params.contains("turn") ? params["turn"] : Json();
    Json const turn_id = turn.is_object() && turn.contains("id") ? turn["id"] : Json();
    if (!has_thread_id_shape(turn_id))
        return;
    auto const& turn_text = turn_id.get_ref<std::string const&>();
    auto const& recorded = record.turn_id;
    if (method == "turn/completed" && recorded && *recorded != turn_text)
        return;
    if (!recorded || *recorded != turn_text)
        record.stop_requested = false;
    record.turn_id = turn_text;
    auto const turn_status = read_bounded_text(turn.is_object() && turn.contains("status") ? turn["status"] : Json(), 32);
    record.turn_status = turn_status;
    record.status = status_from_turn_status(turn_status);
}

}  // namespace zolk::subagents

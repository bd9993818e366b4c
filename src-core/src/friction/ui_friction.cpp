#include "friction/ui_friction.hpp"

#include <array>
#include <mutex>
#include <string>
#include <string_view>

#include "debug_log/debug_log.hpp"
#include "foundation/minute_quota.hpp"
#include "foundation/utf8.hpp"
#include "friction/friction_journal.hpp"

namespace zolk::friction {

namespace {

constexpr std::array<std::string_view, 5> kUiKinds{"ui.error", "ui.uncertain", "ui.dead_click", "ui.slow_action",
                                                   "turn.no_first_step"};

MinuteQuota& ui_window()
{
    static MinuteQuota instance(kUiFrictionPerMinute);
    return instance;
}

CoreError refused() { return invalid_input(kGenericErrorMessage, 409); }

bool is_ui_kind(std::string_view kind)
{
    for (auto const known : kUiKinds) {
        if (known == kind)
            return true;
    }
    return false;
}

// The detail's members as the event's own: names and texts cut, booleans and numbers unchanged.
Result<Json> clean_detail(Json const& detail)
{
    Json members = Json::object();
    if (detail.is_null())
        return members;
    if (!detail.is_object() || detail.size() > kUiFrictionDetailMembers)
        return std::unexpected(refused());
    for (auto const& [name, value] : detail.items()) {
        Json kept;
        if (value.is_string())
            kept = utf8_prefix(value.get_ref<std::string const&>(), kUiFrictionTextChars);
        else if (value.is_boolean() || value.is_number())
            kept = value;
        else
            return std::unexpected(refused());
        members[utf8_prefix(name, kUiFrictionNameChars)] = std::move(kept);
    }
    return members;
}

bool take_window_slot(Clock const& clock)
{
    return ui_window().admit(debug_log::utc_now_millis(clock).time_since_epoch().count());
}

Json logged_answer(bool logged) { return Json{{"logged", logged}, {"ok", true}}; }

}  // namespace

Result<Json> record_ui_friction(Json const& body, Clock const& clock)
{
    auto const folder = friction_dir();
    if (!folder)
        return logged_answer(false);
    return write_ui_friction(*folder, body, clock);
}

Result<Json> write_ui_friction(std::filesystem::path const& folder, Json const& body, Clock const& clock)
{
    if (!body.is_object())
        return std::unexpected(refused());
    for (auto const& [name, value] : body.items()) {
        if (name != "kind" && name != "detail")
            return std::unexpected(refused());
    }
    auto const kind = json_text_member(body, "kind");
    if (!kind || !is_ui_kind(*kind))
        return std::unexpected(refused());
    ZOLK_TRY_ASSIGN(Json members, clean_detail(json_member(body, "detail")));
    if (!take_window_slot(clock))
        return logged_answer(false);
    append_friction_line(folder, *kind, members, clock);
    return logged_answer(true);
}

void reset_ui_friction_window_for_testing()
{
    ui_window().reset();
}

}  // namespace zolk::friction

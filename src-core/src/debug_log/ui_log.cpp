#include "debug_log/ui_log.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "debug_log/debug_log.hpp"
#include "foundation/minute_quota.hpp"
#include "foundation/utf8.hpp"

namespace zolk::debug_log {

namespace {

constexpr std::array<std::string_view, 4> kBodyMembers{"level", "event", "message", "detail"};
constexpr std::array<std::string_view, 3> kLevels{"info", "warn", "error"};

MinuteQuota& ui_window()
{
    static MinuteQuota instance(kUiLinesPerMinute);
    return instance;
}

CoreError refused() { return invalid_input(kGenericErrorMessage, 409); }

template <std::size_t N>
bool is_one_of(std::string_view text, std::array<std::string_view, N> const& allowed)
{
    for (auto const candidate : allowed) {
        if (candidate == text)
            return true;
    }
    return false;
}

bool is_event_name(std::string const& event)
{
    if (event.empty() || event.size() > kUiEventMaxChars)
        return false;
    for (char c : event) {
        bool const allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}

// True when the line may be written: counts it against the current clock minute.
bool take_window_slot(UtcTime now)
{
    return ui_window().admit(now.time_since_epoch().count());
}

Result<Json> build_line(Json const& body)
{
    if (!body.is_object())
        return std::unexpected(refused());
    for (auto const& [name, value] : body.items()) {
        if (!is_one_of(name, kBodyMembers))
            return std::unexpected(refused());
    }
    auto const level = json_string_member(body, "level");
    if (!level || !is_one_of(*level, kLevels))
        return std::unexpected(refused());
    auto const event = json_string_member(body, "event");
    if (!event || !is_event_name(*event))
        return std::unexpected(refused());

    Json message = nullptr;
    if (auto it = body.find("message"); it != body.end() && !it->is_null()) {
        if (!it->is_string())
            return std::unexpected(refused());
        message = utf8_prefix(it->get_ref<std::string const&>(), kUiMessageMaxChars);
    }
    Json detail = nullptr;
    if (auto it = body.find("detail"); it != body.end() && !it->is_null()) {
        if (!it->is_object() || compact_json(*it).size() > kUiDetailMaxBytes)
            return std::unexpected(refused());
        detail = *it;
    }

    Json line = Json::object();
    line["source"] = "ui";
    line["event"] = *event;
    line["level"] = *level;
    line["message"] = std::move(message);
    line["detail"] = std::move(detail);
    return line;
}

}  // namespace

Result<Json> write_ui_log(std::filesystem::path const& base, Json const& body, Clock const& clock)
{
    ZOLK_TRY_ASSIGN(Json line, build_line(body));
    if (!take_window_slot(utc_now_millis(clock)))
        return Json{{"ok", true}, {"logged", false}};
    append_debug_log(base, std::move(line), clock);
    return Json{{"ok", true}, {"logged", true}};
}

void reset_ui_log_window_for_testing()
{
    ui_window().reset();
}

}  // namespace zolk::debug_log

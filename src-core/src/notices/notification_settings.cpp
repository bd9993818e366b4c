#include "notices/notification_settings.hpp"

#include <set>
#include <string>

#include "foundation/state_file.hpp"

namespace zolk::notices {

namespace {

std::optional<std::uint64_t> whole_number(Json const& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

// Member names as they stand in the text, so a repeated member (which the parsed object would fold) is seen.
bool has_repeated_member(std::string_view text)
{
    bool repeated = false;
    std::set<std::string> top_level;
    Json::parser_callback_t const callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string())
            repeated = repeated || !top_level.insert(parsed.get<std::string>()).second;
        return true;
    };
    (void)Json::parse(text, callback, false);
    return repeated;
}

}  // namespace

std::optional<NotificationSettings> notification_settings_from_json(Json const& value)
{
    NotificationSettings settings;
    if (value.is_array()) {
        if (value.size() > 0) {
            if (!value[0].is_boolean())
                return std::nullopt;
            settings.windows = value[0].get<bool>();
        }
        if (value.size() > 1) {
            auto const minutes = whole_number(value[1]);
            if (!minutes)
                return std::nullopt;
            settings.idle_minutes = *minutes;
        }
        return settings;
    }
    if (!value.is_object())
        return std::nullopt;
    if (auto const windows = value.find("windows"); windows != value.end()) {
        if (!windows->is_boolean())
            return std::nullopt;
        settings.windows = windows->get<bool>();
    }
    if (auto const minutes = value.find("idle_minutes"); minutes != value.end()) {
        auto const number = whole_number(*minutes);
        if (!number)
            return std::nullopt;
        settings.idle_minutes = *number;
    }
    return settings;
}

std::optional<NotificationSettings> parse_notification_settings(std::string_view text)
{
    auto const parsed = parse_json(text);
    if (!parsed || has_repeated_member(text))
        return std::nullopt;
    return notification_settings_from_json(*parsed);
}

std::shared_ptr<Guarded<NotificationSettings>> read_notification_settings(std::filesystem::path const& root)
{
    NotificationSettings settings;
    auto const text = read_file_if_present(root / ".zolk-runtime" / "core" / "notifications.json");
    if (text && *text) {
        if (auto const parsed = parse_notification_settings(**text))
            settings = *parsed;
    }
    return std::make_shared<Guarded<NotificationSettings>>(std::in_place, settings);
}

}  // namespace zolk::notices

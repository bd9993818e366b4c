// The person's notice settings, `notifications.json` in the core state folder: whether notices may go to the
// desktop's notifications, and after how many idle minutes the person counts as away.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "foundation/guarded.hpp"
#include "foundation/json.hpp"

namespace zolk::notices {

struct NotificationSettings {
    bool windows = true;
    std::uint64_t idle_minutes = 5;
    bool operator==(NotificationSettings const&) const = default;
};

// An object member by member (`windows` a boolean, `idle_minutes` a non-negative whole number, other members
// skipped, a member given twice refused, a missing one defaulted), or an array [windows, idle_minutes] with the
// same defaults. Nothing for anything else.
[[nodiscard]] std::optional<NotificationSettings> notification_settings_from_json(Json const& value);

// Parses the raw file text, so that a member given twice can be noticed. Nothing when it does not read.
[[nodiscard]] std::optional<NotificationSettings> parse_notification_settings(std::string_view text);

// The file's settings; the defaults when it is missing or does not read. Never fails.
[[nodiscard]] std::shared_ptr<Guarded<NotificationSettings>> read_notification_settings(
    std::filesystem::path const& root);

}  // namespace zolk::notices

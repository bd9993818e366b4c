#include "service/send/presence_context.hpp"

#include <algorithm>

#include "app_store/app_store.hpp"
#include "app_store/chats.hpp"
#include "app_store/profile.hpp"
#include "app_store/regent_links.hpp"
#include "app_store/sessions.hpp"
#include "foundation/json.hpp"
#include "resources/service.hpp"
#include "routines/local_timezone.hpp"

namespace zolk::service {

namespace {

constexpr std::string_view kDefaultSectionName = "Sección";
constexpr std::string_view kDefaultRegentName = "Regente";
// How many encargos of one Regente may work at once.
constexpr std::int64_t kRegentEncargoLimit = 6;
constexpr std::string_view kRegentHeartbeatName = "Latido diario del Regente";

std::string section_name_of(app_store::AppStore& store, std::string const& section_id)
{
    auto const section = app_store::read_session(store, section_id);
    if (!section)
        return std::string(kDefaultSectionName);
    return json_string_member(*section, "name").value_or(std::string(kDefaultSectionName));
}

std::string regent_brief(std::string_view section_name, std::int64_t daily_max, std::int64_t runs_used)
{
    std::string brief(resources::service_regent_brief_1_txt());
    brief += section_name;
    brief += resources::service_regent_brief_2_txt();
    brief += std::to_string(kRegentEncargoLimit);
    brief += resources::service_regent_brief_3_txt();
    brief += kRegentHeartbeatName;
    brief += resources::service_regent_brief_4_txt();
    brief += " Your heartbeat's budget: at most ";
    brief += std::to_string(daily_max);
    brief += " runs of your routines and webhooks in 24 hours (";
    brief += std::to_string(runs_used);
    brief += " used); past it they wait.";
    return brief;
}

}  // namespace

Result<std::optional<std::string>> presence_context_text(app_store::AppStore& store, std::filesystem::path const& root,
                                                         std::string_view chat_id, LocationLines const& location)
{
    std::int64_t const now_ms = std::max<std::int64_t>(store.clock().now_unix_ms(), 0);
    ZOLK_TRY_ASSIGN(Json const identity, app_store::ensure_profile_identity(store));
    if (json_string_member(identity, "principal_chat_id") != chat_id)
        return location.encargo_place_line(root, now_ms);

    std::string const zone = routines::local_timezone_name();
    auto const presence = location.presence_line(root, now_ms, zone);
    if (!presence)
        return std::nullopt;
    std::string text = *presence;
    if (auto const changes = location.changes_line(root, now_ms, zone)) {
        text += '\n';
        text += *changes;
    }
    text += '\n';
    text += kPresenceRuleLine;
    return text;
}

Result<std::optional<std::string>> regent_chat_info(app_store::AppStore& store, std::string_view chat_id,
                                                    RegentRunCount const& count_runs)
{
    ZOLK_TRY_ASSIGN(auto const led_section, app_store::regent_section_of_chat(store, chat_id));
    if (led_section) {
        std::string const section_name = section_name_of(store, *led_section);
        ZOLK_TRY_ASSIGN(std::int64_t const daily_max, app_store::regent_daily_max_of_chat(store, chat_id));
        std::int64_t const now_ms = std::max<std::int64_t>(store.clock().now_unix_ms(), 0);
        std::int64_t const runs_used = count_runs(chat_id, now_ms).value_or(0);
        return regent_brief(section_name, daily_max, runs_used);
    }

    ZOLK_TRY_ASSIGN(Json const chat, app_store::read_chat_row(store, chat_id));
    auto const section_id = json_string_member(chat, "session_id");
    if (!section_id)
        return std::nullopt;
    ZOLK_TRY_ASSIGN(auto const regent_id, app_store::regent_chat_of_section(store, *section_id));
    if (!regent_id)
        return std::nullopt;
    ZOLK_TRY_ASSIGN(Json const regent, app_store::read_chat_row(store, *regent_id));
    std::string const regent_name = json_string_member(regent, "name").value_or(std::string(kDefaultRegentName));
    bool const opened_by_regent = json_string_member(chat, "created_by") == *regent_id;
    return app_store::section_regent_note(regent_name, *regent_id, opened_by_regent);
}

}  // namespace zolk::service

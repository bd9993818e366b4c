#include "engine_quiet/quiet_tracker.hpp"

#include "foundation/uuid.hpp"

namespace zolk::engine_quiet {

namespace {

constexpr std::string_view kQuietItemType = "engineQuiet";

}  // namespace

Json engine_quiet_item(std::string_view item_id, std::string_view status, std::uint64_t started_at_ms)
{
    return Json{{"item_id", item_id}, {"type", kQuietItemType}, {"status", status}, {"started_at_ms", started_at_ms}};
}

bool is_work_item_type(std::string_view type)
{
    return !type.empty() && type != "userMessage" && type != "agentMessage";
}

std::optional<QuietNotification> observe_engine_event(QuietMap& quiet, std::string_view method,
                                                      std::string_view thread_id,
                                                      std::optional<std::string_view> turn_id, Json const& data,
                                                      std::uint64_t now_ms)
{
    auto const type = json_string_member(data, "type");
    if (type == kQuietItemType)
        return std::nullopt;

    std::optional<QuietNotification> closed;
    auto watched = quiet.find(thread_id);
    if (watched != quiet.end() && watched->second.quiet_item_id) {
        QuietTurn& turn = watched->second;
        closed = QuietNotification{
            .thread_id = std::string(thread_id),
            .turn_id = turn.turn_id,
            .method = "item/completed",
            .data = engine_quiet_item(*turn.quiet_item_id, "completed", turn.last_activity_ms),
        };
        turn.quiet_item_id.reset();
    }

    if (method == "turn/started") {
        if (turn_id)
            quiet.insert_or_assign(std::string(thread_id), QuietTurn{.turn_id = std::string(*turn_id),
                                                                     .quiet_item_id = std::nullopt,
                                                                     .last_activity_ms = now_ms,
                                                                     .open_items = {}});
    } else if (method == "turn/completed") {
        if (watched != quiet.end())
            quiet.erase(watched);
    } else if (watched != quiet.end()) {
        QuietTurn& turn = watched->second;
        turn.last_activity_ms = now_ms;
        if (auto const item_id = json_string_member(data, "item_id")) {
            if (method == "item/started" && is_work_item_type(type.value_or("")))
                turn.open_items.insert(*item_id);
            else if (method == "item/completed")
                turn.open_items.erase(*item_id);
        }
    }
    return closed;
}

std::vector<QuietNotification> detect_quiet_turns(QuietMap& quiet, std::uint64_t now_ms, IsSettled const& is_settled,
                                                  std::chrono::milliseconds quiet_after)
{
    std::erase_if(quiet, [&](auto const& entry) { return is_settled(entry.first, entry.second.turn_id); });

    auto const threshold = static_cast<std::uint64_t>(std::max<std::int64_t>(quiet_after.count(), 0));
    std::vector<QuietNotification> started;
    for (auto& [thread_id, turn] : quiet) {
        std::uint64_t const silence = now_ms > turn.last_activity_ms ? now_ms - turn.last_activity_ms : 0;
        if (turn.quiet_item_id || !turn.open_items.empty() || silence < threshold)
            continue;
        turn.quiet_item_id = "quiet-" + new_uuid_v4();
        started.push_back(QuietNotification{
            .thread_id = thread_id,
            .turn_id = turn.turn_id,
            .method = "item/started",
            .data = engine_quiet_item(*turn.quiet_item_id, "inProgress", turn.last_activity_ms),
        });
    }
    return started;
}

}  // namespace zolk::engine_quiet

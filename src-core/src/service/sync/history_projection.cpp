#include "service/sync/history_projection.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include <sqlite3.h>

#include "app_store/app_store.hpp"
#include "history_store/history_fill.hpp"
#include "history_store/history_state.hpp"
#include "sqlite/database.hpp"
#include "sqlite/transaction.hpp"
#include "stream_projection/native_timeline.hpp"

namespace zolk::service {

namespace {

// An event's id as a signed 64-bit number; a fraction, a value of 2^63 or more, or anything else is no id.
std::optional<std::int64_t> event_id(Json const& event)
{
    Json const& id = json_member(event, "id");
    if (id.is_number_integer())
        return json_signed_integer(id);
    if (id.is_number_float()) {
        double const value = id.get<double>();
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        if (std::isfinite(value) && std::trunc(value) == value && value >= -kLimit && value < kLimit)
            return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

// The projection of one chat's new events, or nothing when none is past its cursor.
std::optional<NativeProjection> project_chat(std::string const& chat_id, std::string const& thread_id,
                                             std::int64_t event_cursor, std::vector<Json> const& group)
{
    std::optional<std::int64_t> cursor;
    bool terminal = false;
    std::set<std::string, std::less<>> touched_turns;
    for (Json const& event : group) {
        auto const id = event_id(event);
        if (!id || *id <= event_cursor)
            continue;
        cursor = *id;
        if (auto const turn = json_text_member(event, "turn_id"))
            touched_turns.emplace(*turn);
        if (json_text_member(event, "method") == "turn/completed")
            terminal = true;
    }
    if (!cursor)
        return std::nullopt;

    // A turn touched by a new event is projected from all its buffered events: a delta alone carries only a
    // fragment of the text that the item's earlier events started.
    std::vector<Json> turn_events;
    for (Json const& event : group) {
        auto const turn = json_text_member(event, "turn_id");
        if (turn && touched_turns.contains(*turn))
            turn_events.push_back(event);
    }
    Json chat = {{"thread_id", thread_id},
                 {"native_timeline", Json::array()},
                 {"native_turns", Json::array()},
                 {"messages", Json::array()}};
    stream_projection::build_native_timeline(chat, turn_events);
    return NativeProjection{.chat_id = chat_id, .chat = std::move(chat), .cursor = *cursor, .terminal = terminal};
}

std::span<Json const> array_items(Json const& chat, std::string_view key)
{
    Json const& value = json_member(chat, key);
    if (!value.is_array())
        return {};
    auto const& items = value.get_ref<Json::array_t const&>();
    return {items.data(), items.size()};
}

}  // namespace

Result<std::uint64_t> sync_native_projections(app_store::AppStore& store, Json const& chats,
                                              EventsByThread const& events)
{
    ZOLK_TRY_ASSIGN(auto const histories, history_store::list_history_chat_states(store));
    std::vector<NativeProjection> projections;
    if (!chats.is_array())
        return std::uint64_t{0};
    for (Json const& chat : chats) {
        auto const chat_id = json_string_member(chat, "id");
        auto const thread_id = json_string_member(chat, "thread_id");
        if (!chat_id || !thread_id)
            continue;
        auto const history = histories.find(*chat_id);
        if (history == histories.end() || history->second.thread_id != *thread_id)
            continue;
        auto const group = events.find(*thread_id);
        if (group == events.end())
            continue;
        if (auto projection = project_chat(*chat_id, *thread_id, history->second.event_cursor, group->second))
            projections.push_back(std::move(*projection));
    }
    if (projections.empty())
        return std::uint64_t{0};
    return apply_native_projections(store, projections);
}

Result<std::uint64_t> apply_native_projections(app_store::AppStore& store,
                                               std::span<NativeProjection const> projections)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    sqlite::Database& db = lock.db();
    auto const before = sqlite3_total_changes64(db.raw());
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));

    std::optional<CoreError> failure;
    for (NativeProjection const& projection : projections) {
        if (auto opened = db.exec("SAVEPOINT sync_step"); !opened) {
            failure = opened.error();
            break;
        }
        auto applied = history_store::apply_history_events(db, projection.chat_id,
                                                           array_items(projection.chat, "native_timeline"),
                                                           array_items(projection.chat, "native_turns"),
                                                           projection.cursor, projection.terminal);
        if (!applied) {
            (void)db.exec("ROLLBACK TO sync_step;RELEASE sync_step");
            failure = applied.error();
            break;
        }
        if (auto released = db.exec("RELEASE sync_step"); !released) {
            failure = released.error();
            break;
        }
    }

    auto const after = sqlite3_total_changes64(db.raw());
    // The chats projected before a failing one are kept: their cursors moved with them.
    ZOLK_TRY(transaction.commit());
    if (failure)
        return std::unexpected(std::move(*failure));
    return static_cast<std::uint64_t>(after - before);
}

}  // namespace zolk::service

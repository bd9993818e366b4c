#include "stream_projection/native_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "stream_projection/native_timeline.hpp"

namespace zolk::stream_projection {

namespace {

using TextSet = std::set<std::string, std::less<>>;

Json array_member(Json const& object, std::string_view key)
{
    Json const& value = json_member(object, key);
    return value.is_array() ? value : Json::array();
}

bool text_in(Json const& value, TextSet const& set)
{
    return value.is_string() && set.contains(value.get_ref<std::string const&>());
}

bool numerically_less(Json const& a, Json const& b)
{
    if (a.is_number_integer() && b.is_number_integer()) {
        bool const a_negative = !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
        bool const b_negative = !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
        if (a_negative != b_negative)
            return a_negative;
        if (a_negative)
            return a.get<std::int64_t>() < b.get<std::int64_t>();
        return a.get<std::uint64_t>() < b.get<std::uint64_t>();
    }
    return a.get<double>() < b.get<double>();
}

// `base` minus `steps`, as a signed integer when the result is whole, else as a floating number.
Json order_before(Json const& base, std::size_t steps)
{
    if (base.is_number_integer() && (!base.is_number_unsigned() || base.get<std::uint64_t>() <= INT64_MAX))
        return Json(base.get<std::int64_t>() - static_cast<std::int64_t>(steps));
    double const value = base.get<double>() - static_cast<double>(steps);
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e18)
        return Json(static_cast<std::int64_t>(value));
    return Json(value);
}

// The position of the first entry of `entries` holding `item_id`, and whether an entry holds it under a turn other
// than `turn_id` (which leaves the array alone).
struct ItemMatch {
    std::optional<std::size_t> same_turn;
    bool other_turn = false;
};

ItemMatch find_item(Json const& entries, Json const& item_id, Json const& turn_id)
{
    ItemMatch match;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!json_strict_equal(json_member(entries[i], "item_id"), item_id))
            continue;
        if (!json_strict_equal(json_member(entries[i], "turn_id"), turn_id))
            match.other_turn = true;
        else if (!match.same_turn)
            match.same_turn = i;
    }
    return match;
}

bool turn_is_finished(Json const& chat, Json const& turn_id)
{
    Json const& listed = json_member(chat, "native_terminal_turn_ids");
    if (listed.is_array())
        return std::any_of(listed.begin(), listed.end(),
                           [&](Json const& id) { return json_strict_equal(id, turn_id); });
    if (json_member(chat, "history_confirmed") != Json(true))
        return false;
    Json const& turns = json_member(chat, "native_turns");
    if (!turns.is_array())
        return false;
    return std::any_of(turns.begin(), turns.end(), [&](Json const& turn) {
        return json_strict_equal(json_member(turn, "id"), turn_id) && is_terminal_turn_status(json_member(turn, "status"));
    });
}

void merge_record(Json& entries, Json const& record, bool image)
{
    Json const& item_id = json_member(record, "item_id");
    Json const& turn_id = json_member(record, "turn_id");
    ItemMatch const match = find_item(entries, item_id, turn_id);
    if (match.other_turn)
        return;
    if (match.same_turn) {
        Json& entry = entries[*match.same_turn];
        if (image) {
            for (std::string_view key : {"image_result", "status", "completed"})
                entry[std::string(key)] = json_member(record, key);
            return;
        }
        for (std::string_view key : {"body", "phase", "completed"})
            entry[std::string(key)] = json_member(record, key);
        entry["text"] = json_member(record, "body");
        if (Json const& images = json_member(record, "images"); images.is_array())
            entry["images"] = images;
        return;
    }
    Json entry = record;
    entry["order"] = next_timeline_order(entries);
    if (!image)
        entry["text"] = json_member(record, "body");
    entries.push_back(std::move(entry));
}

}  // namespace

TimelineEventSplit native_turns_for_timeline(Json const& chat, std::span<Json const> events,
                                             std::string_view generation)
{
    TimelineEventSplit split;
    if (json_member(chat, "history_confirmed") != Json(true)) {
        split.current.assign(events.begin(), events.end());
        return split;
    }
    TextSet known;
    Json const& turns = json_member(chat, "native_turns");
    if (turns.is_array()) {
        for (auto const& turn : turns)
            if (Json const& id = json_member(turn, "id"); id.is_string())
                known.insert(id.get<std::string>());
    }
    for (auto const& event : events) {
        Json const& event_generation = json_member(event, "generation");
        bool const current =
            (event_generation.is_string() && event_generation.get_ref<std::string const&>() == generation) ||
            text_in(json_member(event, "turn_id"), known);
        (current ? split.current : split.stale).push_back(event);
    }
    return split;
}

void project_native_messages(Json& chat, std::span<Json const> stale)
{
    if (stale.empty())
        return;
    Json projection{{"thread_id", json_member(chat, "thread_id")},
                    {"native_timeline", Json::array()},
                    {"native_turns", Json::array()},
                    {"messages", Json::array()}};
    build_native_timeline(projection, stale);
    for (auto& turn : projection["native_turns"])
        if (turn.is_object() && !is_terminal_turn_status(json_member(turn, "status")))
            turn["status"] = "interrupted";

    std::size_t const projected = projection["native_timeline"].size();
    for (std::string_view key : {"native_timeline", "native_turns", "messages"}) {
        Json joined = std::move(projection[std::string(key)]);
        for (auto& entry : array_member(chat, key))
            joined.push_back(std::move(entry));
        chat[std::string(key)] = std::move(joined);
    }

    Json& timeline = chat["native_timeline"];
    std::optional<Json> earliest;
    for (std::size_t i = projected; i < timeline.size(); ++i) {
        Json const& order = json_member(timeline[i], "order");
        if (order.is_number() && (!earliest || numerically_less(order, *earliest)))
            earliest = order;
    }
    if (earliest) {
        for (std::size_t i = 0; i < projected; ++i)
            if (timeline[i].is_object())
                timeline[i]["order"] = order_before(*earliest, projected - i);
        return;
    }
    for (std::size_t i = 0; i < timeline.size(); ++i)
        if (timeline[i].is_object())
            timeline[i]["order"] = static_cast<std::uint64_t>(i);
}

void merge_native_into_chat(Json& chat, std::span<Json const> live_messages)
{
    Json const& thread_id = json_member(chat, "thread_id");
    std::vector<Json const*> records;
    for (auto const& record : live_messages)
        if (json_strict_equal(json_member(record, "thread_id"), thread_id))
            records.push_back(&record);
    std::stable_sort(records.begin(), records.end(), [](Json const* a, Json const* b) {
        return json_unsigned_or_zero(json_member(*a, "first_event_id")) <
               json_unsigned_or_zero(json_member(*b, "first_event_id"));
    });

    for (Json const* record : records) {
        bool const image = json_member(*record, "type") == Json("imageGeneration") &&
                           json_member(*record, "image_result").is_object();
        Json const& turn_id = json_member(*record, "turn_id");
        if (!json_member(*record, "item_id").is_string() || !turn_id.is_string() ||
            (!image && !json_member(*record, "body").is_string()))
            continue;
        if (turn_is_finished(chat, turn_id))
            continue;
        for (std::string_view key : {"native_timeline", "messages"}) {
            if (image && key == "messages")
                continue;
            Json& entries = chat[std::string(key)];
            if (!entries.is_array())
                entries = Json::array();
            merge_record(entries, *record, image);
        }
    }
}

}  // namespace zolk::stream_projection

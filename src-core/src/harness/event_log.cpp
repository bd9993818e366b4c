#include "harness/event_log.hpp"

#include "harness/harness.hpp"
#include "harness/journal_persistence.hpp"

namespace zolk::harness {

namespace {

std::string live_item_key(std::string_view thread_id, std::optional<std::string> const& turn_id,
                          std::string_view item_id)
{
    std::string key(thread_id);
    key.push_back('\0');
    if (turn_id)
        key += *turn_id;
    key.push_back('\0');
    key += item_id;
    return key;
}

// Keeps the live assistant message of a running turn in step with the event, so a late reader sees the text so
// far without replaying every delta.
void update_live_items(std::map<std::string, Json, std::less<>>& items, Json const& event,
                       std::optional<std::string> const& turn_id)
{
    auto const& method = event["method"].get_ref<std::string const&>();
    auto const& thread_id = event["thread_id"].get_ref<std::string const&>();
    Json const turn_json = turn_id ? Json(*turn_id) : Json(nullptr);
    Json const& data = event["data"];

    if (method == "turn/started") {
        std::erase_if(items, [&](auto const& entry) {
            return json_strict_equal(entry.second["thread_id"], Json(thread_id)) &&
                   !json_strict_equal(entry.second["turn_id"], turn_json);
        });
    }
    auto const item_id = json_string_member(data, "item_id");
    if (!item_id)
        return;
    auto const key = live_item_key(thread_id, turn_id, *item_id);
    if (method == "item/started" && json_string_member(data, "type") == "agentMessage" && !items.contains(key)) {
        items.emplace(key, Json{{"thread_id", thread_id},
                                {"turn_id", turn_json},
                                {"item_id", *item_id},
                                {"type", "agentMessage"},
                                {"role", "assistant"},
                                {"body", json_string_member(data, "text").value_or("")},
                                {"phase", data.contains("phase") ? data["phase"] : Json(nullptr)},
                                {"first_event_id", event["id"]},
                                {"completed", false}});
    }
    auto entry = items.find(key);
    if (entry == items.end())
        return;
    Json& live = entry->second;
    if (method == "item/agentMessage/delta") {
        bool const completed = live["completed"].is_boolean() && live["completed"].get<bool>();
        auto const delta = json_string_member(data, "delta");
        if (!completed && delta)
            live["body"] = json_string_member(live, "body").value_or("") + *delta;
    } else if (method == "item/completed") {
        live["body"] = data.contains("text") ? data["text"] : Json(nullptr);
        live["phase"] = data.contains("phase") ? data["phase"] : Json(nullptr);
        live["completed"] = true;
        if (data.contains("images") && data["images"].is_array())
            live["images"] = data["images"];
    }
}

std::uint64_t received_at_ms(Harness& harness)
{
    return static_cast<std::uint64_t>(std::max<std::int64_t>(harness.clock.now_unix_ms(), 0));
}

// Appends under the log's lock with the id drawn there, so ids enter the log in order; `build` makes the event
// from its id and may update the live items (the live-items lock nests inside the log's).
template <class Build>
Json append_event(Harness& harness, Build&& build)
{
    Json event;
    {
        auto log = harness.events.lock();
        event = build(harness.next_event.fetch_add(1));
        while (log->size() >= kEventLogCapacity)
            log->pop_front();
        log->push_back(event);
        // Sent under the log's lock, so subscribers see events in id order: a follower that skips ids it has
        // already passed would otherwise lose an event that two writers sent in the opposite order.
        harness.event_feed.send(event);
    }
    mark_journal_dirty(harness);
    return event;
}

std::optional<std::uint64_t> unsigned_id(Json const& event)
{
    auto const& id = json_member(event, "id");
    if (!id.is_number_unsigned())
        return std::nullopt;
    return id.get<std::uint64_t>();
}

bool belongs_to(Json const& value, std::string_view thread_id)
{
    return json_text_member(value, "thread_id") == thread_id;
}

std::size_t body_bytes(LiveItemMap const& items)
{
    std::size_t total = 0;
    for (auto const& [key, item] : items) {
        if (auto body = json_text_member(item, "body"))
            total += body->size();
    }
    return total;
}

EventLogFingerprint fingerprint_of(engine_state::ConnectionId generation, std::deque<Json> const& log,
                                   LiveItemMap const& items)
{
    return EventLogFingerprint{.generation = generation,
                               .newest_id = log.empty() ? 0 : unsigned_id(log.back()).value_or(0),
                               .event_count = log.size(),
                               .live_item_count = items.size(),
                               .body_bytes = body_bytes(items)};
}

}  // namespace

Json record_harness_event(Harness& harness, NewHarnessEvent input, LiveItems live_items)
{
    return append_event(harness, [&](std::uint64_t id) {
        Json event = {
            {"id", id},
            {"method", input.method},
            {"thread_id", input.thread_id},
            {"turn_id", input.turn_id.value_or(std::string())},
            {"data", std::move(input.data)},
            {"visibility", "public"},
            {"generation", input.generation.text()},
            {"account_epoch", harness.account_epoch.load()},
            {"received_at_ms", received_at_ms(harness)},
        };
        if (live_items == LiveItems::Track)
            update_live_items(*harness.live_items.lock(), event, input.turn_id);
        if (input.before_append)
            input.before_append(event);
        return event;
    });
}

void record_send_failed(Harness& harness, std::string_view thread_id, std::string_view operation_key,
                        std::string_view code)
{
    (void)append_event(harness, [&](std::uint64_t id) {
        return Json{
            {"id", id},
            {"method", "zolk/sendFailed"},
            {"thread_id", thread_id},
            {"turn_id", ""},
            {"visibility", "public"},
            {"source", "Zolk"},
            {"received_at_ms", received_at_ms(harness)},
            {"data", {{"operation_id", operation_key}, {"code", code}}},
        };
    });
}

std::vector<Json> harness_events_snapshot(Harness& harness)
{
    auto log = harness.events.lock();
    return {log->begin(), log->end()};
}

EventLogCopy harness_event_log(Harness& harness)
{
    auto log = harness.events.lock();
    auto items = harness.live_items.lock();
    return EventLogCopy{{log->begin(), log->end()}, *items};
}

EventLogFingerprint event_log_fingerprint(Harness& harness)
{
    auto const generation = harness.state.lock()->connection;
    auto log = harness.events.lock();
    auto items = harness.live_items.lock();
    return fingerprint_of(generation, *log, *items);
}

std::pair<EventLogCopy, EventLogFingerprint> event_log_with_fingerprint(Harness& harness)
{
    auto const generation = harness.state.lock()->connection;
    auto log = harness.events.lock();
    auto items = harness.live_items.lock();
    return {EventLogCopy{{log->begin(), log->end()}, *items}, fingerprint_of(generation, *log, *items)};
}

ThreadEvents harness_events_for_threads(Harness& harness, std::string_view thread_id)
{
    ThreadEvents found;
    auto log = harness.events.lock();
    auto items = harness.live_items.lock();
    if (!log->empty())
        found.newest_id = unsigned_id(log->back());
    if (thread_id.empty())
        return found;
    for (auto const& event : *log) {
        if (belongs_to(event, thread_id))
            found.events.push_back(event);
    }
    for (auto const& [key, item] : *items) {
        if (belongs_to(item, thread_id))
            found.live_items.push_back(item);
    }
    return found;
}

std::pair<std::uint64_t, std::uint64_t> thread_event_cursor(Harness& harness, std::string_view thread_id)
{
    auto log = harness.events.lock();
    std::uint64_t const newest = log->empty() ? 0 : unsigned_id(log->back()).value_or(0);
    if (thread_id.empty())
        return {0, newest};
    for (auto it = log->rbegin(); it != log->rend(); ++it) {
        if (belongs_to(*it, thread_id))
            return {unsigned_id(*it).value_or(0), newest};
    }
    return {0, newest};
}

}  // namespace zolk::harness

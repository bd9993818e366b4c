#include "harness/journal/event_log.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "harness/harness.hpp"

namespace zolk::harness {

namespace {

// The keys of a browser event's data that reach the event log; anything else the browser tools carry (page
// contents, scripts) stays out of it.
constexpr std::array<std::string_view, 11> kBrowserDataKeys = {
    "request_id",         "status",         "action",     "input",       "tab_id", "operation_id",
    "browser_request_id", "script_call_id", "error_code", "duration_ms", "outcome"};

Json browser_event_data(Json const& data)
{
    Json kept = Json::object();
    if (!data.is_object())
        return kept;
    for (auto const key : kBrowserDataKeys) {
        auto const found = data.find(key);
        if (found == data.end())
            continue;
        if (found->is_boolean() || found->is_number() || found->is_string())
            kept[std::string(key)] = *found;
    }
    return kept;
}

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

EventLog::EventLog(Clock const& clock, std::function<void()> changed) : m_clock(clock), m_changed(std::move(changed))
{
}

void EventLog::restore(std::vector<Json> events, std::optional<std::uint64_t> next_id)
{
    auto tables = m_tables.lock();
    std::uint64_t next = 1;
    for (auto const& event : events) {
        if (auto const id = unsigned_id(event))
            next = std::max(next, *id + 1);
    }
    tables->next_id = next_id.value_or(next);
    tables->log = std::deque<Json>(std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
}

std::uint64_t EventLog::received_at_ms() const
{
    return static_cast<std::uint64_t>(std::max<std::int64_t>(m_clock.now_unix_ms(), 0));
}

// Appends under the log's lock with the id drawn there; `build` makes the event from its id and may update the
// live items, which share the lock.
template <class Build>
Json EventLog::append_numbered(Build&& build)
{
    Json event;
    {
        auto tables = m_tables.lock();
        event = build(tables->next_id++, tables->live_items);
        while (tables->log.size() >= kEventLogCapacity)
            tables->log.pop_front();
        tables->log.push_back(event);
        // Sent under the log's lock, so subscribers see events in id order: a follower that skips ids it has
        // already passed would otherwise lose an event that two writers sent in the opposite order.
        m_feed.send(event);
    }
    if (m_changed)
        m_changed();
    return event;
}

Json EventLog::append(NewHarnessEvent input, std::uint64_t account_epoch, LiveItems live_items)
{
    return append_numbered([&](std::uint64_t id, LiveItemMap& items) {
        Json event = {
            {"id", id},
            {"method", input.method},
            {"thread_id", input.thread_id},
            {"turn_id", input.turn_id.value_or(std::string())},
            {"data", std::move(input.data)},
            {"visibility", "public"},
            {"generation", input.generation.text()},
            {"account_epoch", account_epoch},
            {"received_at_ms", received_at_ms()},
        };
        if (live_items == LiveItems::Track)
            update_live_items(items, event, input.turn_id);
        if (input.before_append)
            input.before_append(event);
        return event;
    });
}

void EventLog::append_send_failed(std::string_view thread_id, std::string_view operation_key, std::string_view code)
{
    (void)append_numbered([&](std::uint64_t id, LiveItemMap&) {
        return Json{
            {"id", id},
            {"method", "zolk/sendFailed"},
            {"thread_id", thread_id},
            {"turn_id", ""},
            {"visibility", "public"},
            {"source", "Zolk"},
            {"received_at_ms", received_at_ms()},
            {"data", {{"operation_id", operation_key}, {"code", code}}},
        };
    });
}

Json EventLog::append_browser_event(BrowserHostEvent const& event)
{
    return append_numbered([&](std::uint64_t id, LiveItemMap&) {
        return Json{
            {"id", id},
            {"method", event.method},
            {"chat_id", event.chat_id},
            {"thread_id", event.thread_id},
            {"turn_id", event.turn_id},
            {"generation", event.generation.text()},
            {"visibility", "public"},
            {"source", "Zolk browser host"},
            {"received_at_ms", received_at_ms()},
            {"data", browser_event_data(event.data)},
        };
    });
}

EventLog::Feed::Subscriber EventLog::subscribe() { return m_feed.subscribe(); }

std::size_t EventLog::subscriber_count() const { return m_feed.subscriber_count(); }

std::vector<Json> EventLog::events_after(std::uint64_t cursor)
{
    auto tables = m_tables.lock();
    auto const first = std::ranges::find_if(tables->log, [&](Json const& event) {
        return unsigned_id(event).value_or(0) > cursor;
    });
    return {first, tables->log.end()};
}

std::vector<Json> EventLog::snapshot()
{
    auto tables = m_tables.lock();
    return {tables->log.begin(), tables->log.end()};
}

EventLogCopy EventLog::copy()
{
    auto tables = m_tables.lock();
    return EventLogCopy{{tables->log.begin(), tables->log.end()}, tables->live_items};
}

EventLogFingerprint EventLog::fingerprint(engine_state::ConnectionId const& generation)
{
    auto tables = m_tables.lock();
    return fingerprint_of(generation, tables->log, tables->live_items);
}

std::pair<EventLogCopy, EventLogFingerprint> EventLog::copy_with_fingerprint(
    engine_state::ConnectionId const& generation)
{
    auto tables = m_tables.lock();
    return {EventLogCopy{{tables->log.begin(), tables->log.end()}, tables->live_items},
            fingerprint_of(generation, tables->log, tables->live_items)};
}

ThreadEvents EventLog::thread_events(std::string_view thread_id)
{
    ThreadEvents found;
    auto tables = m_tables.lock();
    if (!tables->log.empty())
        found.newest_id = unsigned_id(tables->log.back());
    if (thread_id.empty())
        return found;
    for (auto const& event : tables->log) {
        if (belongs_to(event, thread_id))
            found.events.push_back(event);
    }
    for (auto const& [key, item] : tables->live_items) {
        if (belongs_to(item, thread_id))
            found.live_items.push_back(item);
    }
    return found;
}

std::pair<std::uint64_t, std::uint64_t> EventLog::thread_cursor(std::string_view thread_id)
{
    auto tables = m_tables.lock();
    auto const& log = tables->log;
    std::uint64_t const newest = log.empty() ? 0 : unsigned_id(log.back()).value_or(0);
    if (thread_id.empty())
        return {0, newest};
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
        if (belongs_to(*it, thread_id))
            return {unsigned_id(*it).value_or(0), newest};
    }
    return {0, newest};
}

std::size_t EventLog::size() { return m_tables.lock()->log.size(); }

bool EventLog::any_event(std::function<bool(Json const&)> const& test)
{
    auto tables = m_tables.lock();
    return std::ranges::any_of(tables->log, test);
}

std::uint64_t EventLog::next_id() { return m_tables.lock()->next_id; }

bool EventLog::raise_next_id(std::uint64_t at_least)
{
    auto tables = m_tables.lock();
    if (tables->next_id >= at_least)
        return false;
    tables->next_id = at_least;
    return true;
}

std::pair<Json, std::uint64_t> EventLog::journal_events(std::set<std::uint64_t> const& held_ids)
{
    Json events = Json::array();
    auto tables = m_tables.lock();
    for (auto const& event : tables->log) {
        auto const id = unsigned_id(event);
        if (id && held_ids.contains(*id))
            events.push_back(Json{{"id", *id}});
        else
            events.push_back(event);
    }
    return {std::move(events), tables->next_id};
}

Json record_harness_event(Harness& harness, NewHarnessEvent event, LiveItems live_items)
{
    return harness.events().append(std::move(event), harness.accounts().epoch(), live_items);
}

void record_send_failed(Harness& harness, std::string_view thread_id, std::string_view operation_key,
                        std::string_view code)
{
    harness.events().append_send_failed(thread_id, operation_key, code);
}

std::vector<Json> harness_events_snapshot(Harness& harness) { return harness.events().snapshot(); }

EventLogCopy harness_event_log(Harness& harness) { return harness.events().copy(); }

EventLogFingerprint event_log_fingerprint(Harness& harness)
{
    auto const generation = harness.operations().connection();
    return harness.events().fingerprint(generation);
}

std::pair<EventLogCopy, EventLogFingerprint> event_log_with_fingerprint(Harness& harness)
{
    auto const generation = harness.operations().connection();
    return harness.events().copy_with_fingerprint(generation);
}

ThreadEvents harness_events_for_threads(Harness& harness, std::string_view thread_id)
{
    return harness.events().thread_events(thread_id);
}

std::pair<std::uint64_t, std::uint64_t> thread_event_cursor(Harness& harness, std::string_view thread_id)
{
    return harness.events().thread_cursor(thread_id);
}

}  // namespace zolk::harness

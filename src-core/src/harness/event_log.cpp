#include "harness/event_log.hpp"

#include "harness/harness.hpp"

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
void update_live_items(std::map<std::string, Json, std::less<>>& items, Json const& event)
{
    auto const& method = event["method"].get_ref<std::string const&>();
    auto const& thread_id = event["thread_id"].get_ref<std::string const&>();
    std::optional<std::string> turn_id;
    if (event["turn_id"].is_string())
        turn_id = event["turn_id"].get<std::string>();
    Json const& data = event["data"];

    if (method == "turn/started") {
        std::erase_if(items, [&](auto const& entry) {
            return json_strict_equal(entry.second["thread_id"], Json(thread_id)) &&
                   !json_strict_equal(entry.second["turn_id"], event["turn_id"]);
        });
    }
    auto const item_id = json_string_member(data, "item_id");
    if (!item_id)
        return;
    auto const key = live_item_key(thread_id, turn_id, *item_id);
    if (method == "item/started" && json_string_member(data, "type") == "agentMessage" && !items.contains(key)) {
        items.emplace(key, Json{{"thread_id", thread_id},
                                {"turn_id", event["turn_id"]},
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

}  // namespace

Json record_harness_event(Harness& harness, NewHarnessEvent input, LiveItems live_items)
{
    Json event;
    {
        auto log = harness.events.lock();
        std::uint64_t const id = harness.next_event.fetch_add(1);
        event = Json{
            {"id", id},
            {"method", input.method},
            {"thread_id", input.thread_id},
            {"turn_id", input.turn_id ? Json(*input.turn_id) : Json(nullptr)},
            {"data", std::move(input.data)},
            {"visibility", "public"},
            {"generation", input.generation.text()},
            {"account_epoch", harness.account_epoch.load()},
            {"received_at_ms", static_cast<std::uint64_t>(std::max<std::int64_t>(harness.clock.now_unix_ms(), 0))},
        };
        if (live_items == LiveItems::Track)
            update_live_items(*harness.live_items.lock(), event);
        while (log->size() >= kEventLogCapacity)
            log->pop_front();
        log->push_back(event);
    }
    harness.event_stream.send(event);
    return event;
}

}  // namespace zolk::harness

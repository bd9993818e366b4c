#include "stream_projection/native_timeline.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zolk::stream_projection {

namespace {

// The item fields an item event copies onto its timeline entry, in this order.
constexpr std::array<std::string_view, 15> kCopiedItemFields = {
    "type", "status", "phase", "command", "result", "changes", "client_id", "image_result",
    "images", "query", "tool", "server", "description", "relay", "seen",
};

using TextSet = std::set<std::string, std::less<>>;

// A key counts as present when it exists and is not null.
bool has_present(Json const& object, std::string_view key) { return !json_member(object, key).is_null(); }

bool is_unsigned_integer(Json const& value)
{
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

bool text_in(Json const& value, TextSet const& set)
{
    return value.is_string() && set.contains(value.get_ref<std::string const&>());
}

Json array_member(Json const& object, std::string_view key)
{
    Json const& value = json_member(object, key);
    return value.is_array() ? value : Json::array();
}

// Whether `a` is a larger number than `b`; integers are compared exactly, anything else as floating numbers.
bool larger(Json const& a, Json const& b)
{
    if (a.is_number_integer() && b.is_number_integer()) {
        bool const a_negative = a.is_number_integer() && !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
        bool const b_negative = b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
        if (a_negative != b_negative)
            return b_negative;
        if (a_negative)
            return a.get<std::int64_t>() > b.get<std::int64_t>();
        return a.get<std::uint64_t>() > b.get<std::uint64_t>();
    }
    return a.get<double>() > b.get<double>();
}

// The live fold of one call: the arrays being built, the item index and the assistant text buffers.
class TimelineFold {
public:
    TimelineFold(Json timeline, Json turns, TextSet terminal)
        : m_timeline(std::move(timeline)), m_turns(std::move(turns)), m_terminal(std::move(terminal))
    {
        for (std::size_t i = 0; i < m_timeline.size(); ++i) {
            Json const& item_id = json_member(m_timeline[i], "item_id");
            if (item_id.is_string())
                m_index[item_id.get<std::string>()].push_back(i);
        }
    }

    void apply(Json const& event)
    {
        auto const method = json_text_member(event, "method");
        if (!method)
            return;
        if (*method == "turn/started" || *method == "turn/completed")
            apply_turn_event(event, *method == "turn/started");
        else if (*method == "item/started" || *method == "item/completed" || *method == "item/agentMessage/delta")
            apply_item_event(event, *method);
    }

    Json take_timeline() { return std::move(m_timeline); }
    Json take_turns() { return std::move(m_turns); }
    Json const& timeline() const { return m_timeline; }

private:
    Json& turn_for(Json const& turn_id)
    {
        for (Json& turn : m_turns)
            if (turn.is_object() && json_strict_equal(json_member(turn, "id"), turn_id))
                return turn;
        m_turns.push_back(Json{{"id", turn_id}});
        return m_turns.back();
    }

    void apply_turn_event(Json const& event, bool started)
    {
        Json const& turn_id = json_member(event, "turn_id");
        Json const& data = json_member(event, "data");
        Json const& received = json_member(event, "received_at_ms");
        Json& turn = turn_for(turn_id);
        if (!text_in(turn_id, m_terminal))
            turn["status"] = json_member(data, "status");
        for (auto const key : {"started_at_ms", "completed_at_ms", "duration_ms"})
            if (has_present(data, key))
                turn[key] = data[key];
        // When the engine gave no time of its own, the time the event arrived stands in for it.
        char const* const observed = started ? "observed_started_at_ms" : "observed_completed_at_ms";
        char const* const reported = started ? "started_at_ms" : "completed_at_ms";
        if (!has_present(turn, observed))
            turn[observed] = received;
        if (!has_present(turn, reported)) {
            turn[reported] = received;
            turn["duration_source"] = "observed_lifecycle";
        }
    }

    // The entry of the item, made when the timeline has none; nothing when the item id is already used by
    // another turn.
    Json* entry_for(std::string const& item_id, Json const& turn_id)
    {
        auto const listed = m_index.find(item_id);
        if (listed != m_index.end()) {
            for (std::size_t const position : listed->second)
                if (!json_strict_equal(json_member(m_timeline[position], "turn_id"), turn_id))
                    return nullptr;
            return &m_timeline[listed->second.front()];
        }
        Json entry = {{"id", item_id},
                      {"item_id", item_id},
                      {"turn_id", turn_id},
                      {"source", "native_stream"},
                      {"order", next_timeline_order(m_timeline)}};
        m_timeline.push_back(std::move(entry));
        m_index[item_id].push_back(m_timeline.size() - 1);
        return &m_timeline.back();
    }

    static void set_body(Json& entry, Json const& text)
    {
        entry["body"] = text;
        entry["text"] = text;
    }

    void apply_item_event(Json const& event, std::string_view method)
    {
        Json const& turn_id = json_member(event, "turn_id");
        if (text_in(turn_id, m_terminal))
            return;
        Json const& data = json_member(event, "data");
        auto const item_id = json_string_member(data, "item_id");
        if (!item_id || item_id->empty())
            return;
        Json* const entry = entry_for(*item_id, turn_id);
        if (!entry)
            return;

        if (method == "item/agentMessage/delta") {
            auto const buffer = m_deltas.find(*item_id);
            Json const& delta = json_member(data, "delta");
            if (buffer == m_deltas.end() || !delta.is_string())
                return;
            buffer->second += delta.get_ref<std::string const&>();
            set_body(*entry, buffer->second);
            (*entry)["type"] = "agentMessage";
            (*entry)["role"] = "assistant";
            return;
        }

        bool const started = method == "item/started";
        Json const& received = json_member(event, "received_at_ms");
        (*entry)["completed"] = !started;
        if (started && is_unsigned_integer(json_member(data, "started_at_ms")))
            (*entry)["started_at_ms"] = data["started_at_ms"];
        char const* const stamp = started ? "started_at_ms" : "completed_at_ms";
        if (!has_present(*entry, stamp) && is_unsigned_integer(received))
            (*entry)[stamp] = received;
        auto const type = json_text_member(data, "type");
        Json const& text = json_member(data, "text");
        if (started && type == "agentMessage")
            m_deltas[*item_id] = text.is_string() ? text.get<std::string>() : std::string();
        for (auto const field : kCopiedItemFields)
            if (has_present(data, field))
                (*entry)[field] = data[field];
        if (type == "userMessage") {
            (*entry)["role"] = "user";
            if (text.is_string())
                set_body(*entry, text);
        } else if (type == "agentMessage") {
            (*entry)["role"] = "assistant";
            if (!started)
                m_deltas.erase(*item_id);
            if (text.is_string())
                set_body(*entry, text);
        }
    }

    Json m_timeline;
    Json m_turns;
    TextSet const m_terminal;
    std::unordered_map<std::string, std::vector<std::size_t>> m_index;  // item id -> timeline positions
    std::unordered_map<std::string, std::string> m_deltas;               // item id -> assistant text so far
};

// Mirrors each timeline message that has a body into `messages`: a message of the same item and turn is replaced,
// one of the same item under another turn is left alone, otherwise the entry is appended.
void mirror_messages(Json const& timeline, Json& messages)
{
    std::unordered_map<std::string, std::vector<std::size_t>> by_item;  // text item ids only
    for (std::size_t i = 0; i < messages.size(); ++i) {
        Json const& item_id = json_member(messages[i], "item_id");
        if (item_id.is_string())
            by_item[item_id.get<std::string>()].push_back(i);
    }
    auto const same_item = [&](Json const& item_id) {
        std::vector<std::size_t> positions;
        if (item_id.is_string()) {
            if (auto const found = by_item.find(item_id.get_ref<std::string const&>()); found != by_item.end())
                positions = found->second;
            return positions;
        }
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (json_strict_equal(json_member(messages[i], "item_id"), item_id))
                positions.push_back(i);
        return positions;
    };

    for (Json const& entry : timeline) {
        auto const role = json_text_member(entry, "role");
        if ((role != "assistant" && role != "user") || !json_member(entry, "body").is_string())
            continue;
        Json const& item_id = json_member(entry, "item_id");
        Json const& turn_id = json_member(entry, "turn_id");
        auto const positions = same_item(item_id);
        std::optional<std::size_t> same_turn;
        bool other_turn = false;
        for (std::size_t const position : positions) {
            if (!json_strict_equal(json_member(messages[position], "turn_id"), turn_id))
                other_turn = true;
            else if (!same_turn)
                same_turn = position;
        }
        if (other_turn)
            continue;
        if (same_turn) {
            messages[*same_turn] = entry;
            continue;
        }
        messages.push_back(entry);
        if (item_id.is_string())
            by_item[item_id.get<std::string>()].push_back(messages.size() - 1);
    }
}

}  // namespace

bool is_terminal_turn_status(Json const& status)
{
    if (!status.is_string())
        return false;
    auto const& text = status.get_ref<std::string const&>();
    return text == "completed" || text == "interrupted" || text == "failed";
}

std::vector<std::string> terminal_turn_ids(Json const& turns)
{
    std::vector<std::string> ids;
    if (!turns.is_array())
        return ids;
    for (Json const& turn : turns) {
        Json const& id = json_member(turn, "id");
        if (id.is_string() && is_terminal_turn_status(json_member(turn, "status")))
            ids.push_back(id.get<std::string>());
    }
    return ids;
}

Json next_timeline_order(Json const& entries)
{
    if (!entries.is_array())
        return Json(std::uint64_t{0});
    Json const* largest = nullptr;
    for (Json const& entry : entries) {
        Json const& order = json_member(entry, "order");
        if (!order.is_number() || (order.is_number_float() && !std::isfinite(order.get<double>())))
            continue;
        if (!largest || larger(order, *largest))
            largest = &order;
    }
    if (!largest)
        return Json(static_cast<std::uint64_t>(entries.size()));
    if (largest->is_number_unsigned())
        return Json(largest->get<std::uint64_t>() + 1);
    if (largest->is_number_integer()) {
        auto const value = largest->get<std::int64_t>();
        if (value < 0)
            return Json(static_cast<double>(value) + 1.0);
        return Json(static_cast<std::uint64_t>(value) + 1);
    }
    double const value = largest->get<double>();
    if (value < 0 || std::trunc(value) != value)
        return Json(value + 1.0);
    return Json(static_cast<std::uint64_t>(value) + 1);
}

void build_native_timeline(Json& chat, std::span<Json const> events)
{
    Json cursor = std::uint64_t{0};
    if (!events.empty() && is_unsigned_integer(json_member(events.back(), "id")))
        cursor = events.back()["id"];

    auto const thread = json_string_member(chat, "thread_id").value_or(std::string());
    Json turns = array_member(chat, "native_turns");
    Json messages = array_member(chat, "messages");
    auto const terminal_ids = terminal_turn_ids(turns);
    TextSet terminal(terminal_ids.begin(), terminal_ids.end());
    if (Json const& confirmed = json_member(chat, "history_confirmed"); confirmed.is_boolean() && confirmed.get<bool>())
        chat["native_terminal_turn_ids"] = Json(terminal);

    TimelineFold fold(array_member(chat, "native_timeline"), std::move(turns), std::move(terminal));
    if (!thread.empty()) {
        for (Json const& event : events)
            if (json_text_member(event, "thread_id") == thread)
                fold.apply(event);
    }
    mirror_messages(fold.timeline(), messages);

    if (!chat.is_object())
        chat = Json::object();
    chat["messages"] = std::move(messages);
    chat["native_timeline"] = fold.take_timeline();
    chat["native_turns"] = fold.take_turns();
    chat["timeline_cursor"] = std::move(cursor);
}

}  // namespace zolk::stream_projection

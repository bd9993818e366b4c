#include "harness/journal/journal_records.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <set>
#include <string_view>
#include <utility>

#include "engine_state/engine_state_errors.hpp"
#include "foundation/core_error.hpp"
#include "foundation/path_text.hpp"
#include "foundation/utf8.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::harness {

namespace {

using engine_state::Operation;

// The members in declared order, which is also the element order of the array form.
constexpr std::array<std::string_view, 8> kMembers{
    "operations", "threads", "events", "next_event", "recovery_required", "model_defaults", "subagents",
    "callback_signals",
};

// The members in declared order; null pointers for the absent ones. Nothing when the value has neither form or
// an array is longer than the record.
std::optional<std::array<Json const*, 8>> members_of(Json const& value)
{
    std::array<Json const*, 8> out{};
    if (value.is_object()) {
        for (std::size_t i = 0; i < kMembers.size(); ++i) {
            auto const it = value.find(kMembers[i]);
            if (it != value.end())
                out[i] = &*it;
        }
        return out;
    }
    if (!value.is_array() || value.size() > kMembers.size())
        return std::nullopt;
    for (std::size_t i = 0; i < value.size(); ++i)
        out[i] = &value[i];
    return out;
}

std::optional<std::uint64_t> unsigned_integer(Json const& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

bool is_signed_64(Json const& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return value.is_number_integer();
}

// A native subagent record: `id`, `parent`, `root`, `name` and `status` texts; `role`, `turn_id` and
// `turn_status` texts or null; `updated_at` a signed 64-bit integer; `stop_requested` a boolean.
bool reads_as_subagent(Json const& value)
{
    if (!value.is_object())
        return false;
    for (std::string_view name : {"id", "parent", "root", "name", "status"}) {
        auto const it = value.find(name);
        if (it == value.end() || !it->is_string())
            return false;
    }
    for (std::string_view name : {"role", "turn_id", "turn_status"}) {
        auto const it = value.find(name);
        if (it != value.end() && !it->is_null() && !it->is_string())
            return false;
    }
    if (auto const it = value.find("updated_at"); it != value.end() && !is_signed_64(*it))
        return false;
    if (auto const it = value.find("stop_requested"); it != value.end() && !it->is_boolean())
        return false;
    return true;
}

// An object whose every value passes `accepts`, copied unchanged.
template <class Accepts>
bool read_json_map(Json const& value, std::map<std::string, Json, std::less<>>& out, Accepts accepts)
{
    if (!value.is_object())
        return false;
    for (auto const& [key, member] : value.items()) {
        if (!accepts(member))
            return false;
        out.emplace(key, member);
    }
    return true;
}

bool read_operations(Json const& value, std::vector<Operation>& out)
{
    if (!value.is_array())
        return false;
    out.reserve(value.size());
    for (auto const& element : value) {
        auto operation = engine_state::read_operation(element);
        if (!operation)
            return false;
        out.push_back(std::move(*operation));
    }
    return true;
}

bool read_threads(Json const& value, std::map<std::string, std::string, std::less<>>& out)
{
    if (!value.is_object())
        return false;
    for (auto const& [key, path] : value.items()) {
        if (!path.is_string())
            return false;
        out.emplace(key, path.get<std::string>());
    }
    return true;
}

bool read_events(Json const& value, std::vector<Json>& out)
{
    if (!value.is_array())
        return false;
    for (auto const& event : value) {
        if (!event.is_object())
            return false;
    }
    out.assign(value.begin(), value.end());
    return true;
}

bool operations_are_valid(Journal const& journal)
{
    std::set<std::string_view> keys;
    std::set<std::string_view> turns;
    for (auto const& operation : journal.operations) {
        if (operation.key.empty() || !keys.insert(operation.key).second)
            return false;
        if (!journal.threads.contains(operation.thread_id))
            return false;
        if (operation.turn_id && (operation.turn_id->empty() || !turns.insert(*operation.turn_id).second))
            return false;
    }
    return true;
}

bool threads_are_valid(Journal const& journal)
{
    for (auto const& [thread_id, path] : journal.threads) {
        if (thread_id.empty() || !is_canonical_absolute_path(path))
            return false;
    }
    return true;
}

bool model_defaults_are_valid(Journal const& journal)
{
    for (auto const& [thread_id, record] : journal.model_defaults) {
        if (!journal.threads.contains(thread_id))
            return false;
    }
    return true;
}

bool subagents_are_valid(Journal const& journal)
{
    for (auto const& [key, record] : journal.subagents) {
        if (!record.is_object())
            return false;
        auto const id = json_string_member(record, "id");
        auto const parent = json_string_member(record, "parent");
        auto const root = json_string_member(record, "root");
        if (!id || !parent || !root || *id != key)
            return false;
        if (!journal.threads.contains(*id) || !journal.threads.contains(*parent))
            return false;
        if (journal.subagents.contains(*root) || !journal.threads.contains(*root))
            return false;
    }
    return true;
}

// Events, then the next event id, which must lie past the last event's.
bool events_are_valid(Journal const& journal)
{
    std::uint64_t last_id = 0;
    for (auto const& event : journal.events) {
        if (!event.is_object())
            return false;
        auto const id_member = event.find("id");
        auto const id = id_member == event.end() ? std::nullopt : unsigned_integer(*id_member);
        if (!id || *id <= last_id)
            return false;
        last_id = *id;
        if (json_string_member(event, "visibility") != "public")
            return false;
        auto const thread_id = json_string_member(event, "thread_id");
        if (!thread_id || !journal.threads.contains(*thread_id))
            return false;
    }
    return !journal.next_event || *journal.next_event > last_id;
}

}  // namespace

std::optional<Journal> read_journal(Json const& value)
{
    auto const members = members_of(value);
    if (!members)
        return std::nullopt;
    auto const& [operations, threads, events, next_event, recovery_required, model_defaults, subagents,
                 callback_signals] = *members;
    if (!operations || !threads)
        return std::nullopt;
    Journal journal;
    if (!read_operations(*operations, journal.operations) || !read_threads(*threads, journal.threads))
        return std::nullopt;
    if (events && !read_events(*events, journal.events))
        return std::nullopt;
    if (next_event && !next_event->is_null()) {
        journal.next_event = unsigned_integer(*next_event);
        if (!journal.next_event)
            return std::nullopt;
    }
    if (recovery_required) {
        if (!recovery_required->is_boolean())
            return std::nullopt;
        journal.recovery_required = recovery_required->get<bool>();
    }
    auto const is_model_defaults_record = [](Json const& record) {
        return model_defaults::record_from_json(record).has_value();
    };
    if (model_defaults && !read_json_map(*model_defaults, journal.model_defaults, is_model_defaults_record))
        return std::nullopt;
    if (subagents && !read_json_map(*subagents, journal.subagents, reads_as_subagent))
        return std::nullopt;
    if (callback_signals && !read_json_map(*callback_signals, journal.callback_signals, [](Json const&) {
            return true;
        }))
        return std::nullopt;
    return journal;
}

Json journal_to_json(Journal const& journal)
{
    Json operations = Json::array();
    for (auto const& operation : journal.operations)
        operations.push_back(engine_state::operation_to_json(operation));
    Json threads = Json::object();
    for (auto const& [thread_id, path] : journal.threads)
        threads[thread_id] = path;
    auto const json_map = [](std::map<std::string, Json, std::less<>> const& map) {
        Json out = Json::object();
        for (auto const& [key, member] : map)
            out[key] = member;
        return out;
    };
    Json out = Json::object();
    out["operations"] = std::move(operations);
    out["threads"] = std::move(threads);
    out["events"] = Json(journal.events);
    out["next_event"] = journal.next_event ? Json(*journal.next_event) : Json(nullptr);
    out["recovery_required"] = journal.recovery_required;
    out["model_defaults"] = json_map(journal.model_defaults);
    out["subagents"] = json_map(journal.subagents);
    out["callback_signals"] = json_map(journal.callback_signals);
    return out;
}

Result<Journal> validate_journal(Journal journal)
{
    bool const valid = operations_are_valid(journal) && threads_are_valid(journal) &&
                       model_defaults_are_valid(journal) && subagents_are_valid(journal) && events_are_valid(journal);
    if (!valid)
        return std::unexpected(engine_state::journal_recovery_required());
    return journal;
}

bool is_acceptable_journal(Json const& value)
{
    auto journal = read_journal(value);
    return journal && validate_journal(std::move(*journal)).has_value();
}

}  // namespace zolk::harness

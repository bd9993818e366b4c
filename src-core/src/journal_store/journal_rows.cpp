#include "journal_store/journal_rows.hpp"

#include <charconv>

#include "foundation/stable_hash.hpp"

namespace zolk::journal_store {

Json const* journal_member(Json const& value, std::string_view name)
{
    if (!value.is_object())
        return nullptr;
    auto const it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

std::vector<JournalRow> journal_part_rows(Json const& journal, std::size_t part)
{
    std::vector<JournalRow> rows;
    Json const* member = journal_member(journal, kJournalParts.at(part));
    if (member == nullptr)
        return rows;
    if (member->is_array()) {
        rows.reserve(member->size());
        for (auto const& element : *member) {
            Json const* key = journal_member(element, "key");
            if (key != nullptr && key->is_string())
                rows.push_back({key->get<std::string>(), compact_json(element)});
        }
    } else if (member->is_object()) {
        rows.reserve(member->size());
        for (auto const& [name, value] : member->items())
            rows.push_back({name, compact_json(value)});
    }
    return rows;
}

std::optional<std::uint64_t> non_negative_integer(Json const& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        auto const signed_value = value.get<std::int64_t>();
        if (signed_value >= 0)
            return static_cast<std::uint64_t>(signed_value);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> journal_event_id(Json const& event)
{
    Json const* id = journal_member(event, "id");
    return id == nullptr ? std::nullopt : non_negative_integer(*id);
}

std::optional<std::uint64_t> journal_next_event(Json const& journal)
{
    Json const* next = journal_member(journal, "next_event");
    return next == nullptr ? std::nullopt : non_negative_integer(*next);
}

bool journal_recovery_required(Json const& journal)
{
    Json const* flag = journal_member(journal, "recovery_required");
    return flag != nullptr && flag->is_boolean() && flag->get<bool>();
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text)
{
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::uint64_t body_hash(std::string_view body) { return stable_text_hash(body); }

}  // namespace zolk::journal_store

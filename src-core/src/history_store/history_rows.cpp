#include "history_store/history_rows.hpp"

namespace zolk::history_store {

namespace {

// The writer stores what the engine sent plus a few levels of its own; this leaves ample room above that.
constexpr std::size_t kStoredEntryMaxDepth = 512;

}  // namespace

std::string with_not_superseded_filter(std::string_view head, std::string_view tail)
{
    std::string sql;
    sql.reserve(head.size() + kNotSupersededFilter.size() + tail.size());
    sql.append(head).append(kNotSupersededFilter).append(tail);
    return sql;
}

Result<std::string> text_column(sqlite::Statement const& statement, int index)
{
    if (statement.column_type(index) != sqlite::ColumnType::Text)
        return std::unexpected(storage_error());
    return statement.column_text(index);
}

Result<std::optional<std::string>> optional_text_column(sqlite::Statement const& statement, int index)
{
    if (statement.column_is_null(index))
        return std::optional<std::string>{};
    ZOLK_TRY_ASSIGN(auto text, text_column(statement, index));
    return std::optional<std::string>(std::move(text));
}

Result<std::int64_t> integer_column(sqlite::Statement const& statement, int index)
{
    if (statement.column_type(index) != sqlite::ColumnType::Integer)
        return std::unexpected(storage_error());
    return statement.column_int64(index);
}

Result<bool> boolean_column(sqlite::Statement const& statement, int index)
{
    ZOLK_TRY_ASSIGN(auto const value, integer_column(statement, index));
    return value != 0;
}

Json parse_stored_entry(std::string_view text)
{
    auto parsed = parse_json(text, kStoredEntryMaxDepth);
    return parsed ? std::move(*parsed) : Json(nullptr);
}

Json numbered_item(Json entry, std::uint64_t order)
{
    if (!entry.is_object())
        entry = Json::object();
    entry["order"] = order;
    return entry;
}

}  // namespace zolk::history_store

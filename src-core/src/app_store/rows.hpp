// Result rows as JSON: one member per column, named as the column, in byte order of the names.
#pragma once

#include <span>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "sqlite/statement.hpp"

namespace zolk::app_store {

// NULL and BLOB become null; INTEGER a number, except `pinned` and `paused_by_human`, which become booleans;
// REAL a number (a non-finite one null); TEXT a string with invalid UTF-8 replaced.
[[nodiscard]] Json row_to_json(sqlite::Statement const& statement);

// Runs one statement with exactly as many positional values as it has parameters and answers every row.
// Errors: storage_error (also for a parameter count that does not match).
[[nodiscard]] Result<Json> query_json(sqlite::Database& db, std::string_view sql, std::span<sqlite::Value const> params);

template <class... Args>
[[nodiscard]] Result<Json> query_json(sqlite::Database& db, std::string_view sql, Args const&... args)
{
    sqlite::Value const values[] = {sqlite::Value(args)..., sqlite::Value(nullptr)};
    return query_json(db, sql, std::span<sqlite::Value const>(values, sizeof...(Args)));
}

}  // namespace zolk::app_store

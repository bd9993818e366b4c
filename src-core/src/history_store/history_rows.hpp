// Row reading shared by the history store's reads: strict column reads, stored entries parsed leniently, the
// filter that hides superseded turns, and single statements prepared for one use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "sqlite/database.hpp"
#include "sqlite/statement.hpp"

namespace zolk::history_store {

// Leaves out the rows of turns that a later operation replaced; `?1` is the chat id.
inline constexpr std::string_view kNotSupersededFilter =
    "turn_id NOT IN (SELECT turn_id FROM zolk_superseded_turns WHERE chat_id=?1)";

// `head`, the filter and `tail`, joined.
[[nodiscard]] std::string with_not_superseded_filter(std::string_view head, std::string_view tail);

// Column reads that refuse a value of another kind (a number where text belongs, text where an integer
// belongs) instead of letting SQLite convert it. Errors: storage_error.
[[nodiscard]] Result<std::string> text_column(sqlite::Statement const& statement, int index);
[[nodiscard]] Result<std::optional<std::string>> optional_text_column(sqlite::Statement const& statement, int index);
[[nodiscard]] Result<std::int64_t> integer_column(sqlite::Statement const& statement, int index);
// An integer column read as a truth value: not 0.
[[nodiscard]] Result<bool> boolean_column(sqlite::Statement const& statement, int index);

// A stored entry's JSON; null when the text is not JSON. Nesting is capped well above anything the writer
// produces, so a damaged or hostile row cannot exhaust the stack.
[[nodiscard]] Json parse_stored_entry(std::string_view text);

// The item entry with `order` set to its position (an unsigned integer), replacing any `order` it had. An
// entry that is not an object (null after a failed parse, or a damaged row) has no place for the member and
// becomes an object holding only `order`, so every item returned can still be placed.
[[nodiscard]] Json numbered_item(Json entry, std::uint64_t order);

// Prepares `sql` for this one use, binds the arguments to ?1.. and runs it; answers the rows it changed.
// Errors: storage_error.
template <class... Args>
[[nodiscard]] Result<std::int64_t> run_prepared(sqlite::Database& db, std::string_view sql, Args const&... args)
{
    ZOLK_TRY_ASSIGN(auto statement, db.prepare(sql));
    ZOLK_TRY(statement.bind_all(args...));
    ZOLK_TRY(statement.run());
    return db.changes();
}

}  // namespace zolk::history_store

// The one shape in which a stored decision (a row of zolk_decisions) leaves the store: a JSON record whose JSON
// columns are parsed, so the views and the action dispatcher serve the same form whichever query read the row.
#pragma once

#include "foundation/json.hpp"
#include "sqlite/forward.hpp"

namespace zolk::orchestration {

// Reads one row whose columns are, in this order, id, kind, chat_id, payload, state, answer, created_at and
// updated_at. Never fails: `payload` and `answer` that are not JSON (or a NULL answer) become null, an unreadable
// time 0 and a non-finite one null.
[[nodiscard]] Json decision_record(sqlite::Statement const& row);

}  // namespace zolk::orchestration

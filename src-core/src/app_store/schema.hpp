// The application store's schema run: tables, added columns, indexes and the repairs every open makes.
#pragma once

#include <string>
#include <vector>

#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk::app_store {

struct SchemaRunOutcome {
    // Operations the run left "uncertain" that still need the restart settlement.
    std::vector<std::string> unsettled_ids;
    // Whether Codex projects were waiting to become sessions before this run promoted them.
    bool promotion_was_pending = false;
};

// Runs on an open connection inside the caller's transaction; idempotent on a current database.
// `now_secs` stamps the operations it marks uncertain and the sessions it creates. Errors: storage_error.
[[nodiscard]] Result<SchemaRunOutcome> run_app_schema(sqlite::Database& db, double now_secs);

// Turns Codex projects without a session into sessions (the import runs it too, on its held connection).
// Errors: storage_error.
[[nodiscard]] Result<void> promote_engine_projects_to_sessions(sqlite::Database& db, double now_secs);

}  // namespace zolk::app_store

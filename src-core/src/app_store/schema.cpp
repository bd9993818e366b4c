#include "app_store/schema.hpp"

#include <set>

#include "app_store/schema_sql.hpp"
#include "sqlite/database.hpp"

namespace zolk::app_store {

namespace {

// Table names come only from the fixed lists of the schema, never from input.
Result<std::set<std::string>> column_names(sqlite::Database& db, std::string_view table)
{
    ZOLK_TRY_ASSIGN(auto statement, db.prepare("PRAGMA table_info(" + std::string(table) + ")"));
    std::set<std::string> names;
    for (;;) {
        ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
        if (!has_row)
            break;
        names.insert(statement.column_text(1));
    }
    return names;
}

Result<void> add_missing_columns(sqlite::Database& db)
{
    for (auto const& added : schema_sql::kAddedTextColumns) {
        ZOLK_TRY_ASSIGN(auto names, column_names(db, added.table));
        if (!names.contains(std::string(added.column)))
            ZOLK_TRY(db.exec("ALTER TABLE " + std::string(added.table) + " ADD COLUMN " + std::string(added.column) +
                             " TEXT"));
    }
    ZOLK_TRY(db.exec(schema_sql::kIntegratedRoutineIndex));
    ZOLK_TRY_ASSIGN(auto activity, column_names(db, "desktop_activity"));
    for (auto const& typed : schema_sql::kActivityColumns) {
        if (!activity.contains(std::string(typed.column)))
            ZOLK_TRY(db.exec("ALTER TABLE desktop_activity ADD COLUMN " + std::string(typed.column) + " " +
                             std::string(typed.declaration)));
    }
    return {};
}

}  // namespace

Result<SchemaRunOutcome> run_app_schema(sqlite::Database& db, double now_secs)
{
    ZOLK_TRY(db.exec(schema_sql::kMainScript));
    ZOLK_TRY(add_missing_columns(db));
    for (auto batch : schema_sql::kLaterIndexBatches)
        ZOLK_TRY(db.exec(batch));

    ZOLK_TRY(db.execute(schema_sql::kMarkCutOperationsUncertain, now_secs));
    SchemaRunOutcome outcome;
    {
        ZOLK_TRY_ASSIGN(auto statement, db.cached(schema_sql::kSelectUnsettled));
        for (;;) {
            ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
            if (!has_row)
                break;
            outcome.unsettled_ids.push_back(statement->column_text(0));
        }
    }
    ZOLK_TRY(db.execute(schema_sql::kMarkChatsUncertain));
    ZOLK_TRY_ASSIGN(auto pending, db.query_int64(schema_sql::kPromotionPending));
    outcome.promotion_was_pending = pending.value_or(0) != 0;
    ZOLK_TRY(promote_engine_projects_to_sessions(db, now_secs));
    return outcome;
}

Result<void> promote_engine_projects_to_sessions(sqlite::Database& db, double now_secs)
{
    ZOLK_TRY(db.execute(schema_sql::kPromoteSessions, now_secs));
    ZOLK_TRY(db.execute(schema_sql::kPromoteChats));
    ZOLK_TRY(db.execute(schema_sql::kPromoteSources));
    return {};
}

}  // namespace zolk::app_store

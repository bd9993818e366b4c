#include "onboarding/onboarding_host.hpp"

#include <string_view>

#include "app_store/app_store.hpp"
#include "sqlite/database.hpp"
#include "sqlite/statement.hpp"
#include "sqlite/statement_cache.hpp"

namespace zolk::onboarding {

namespace {

// The onboarding's tables, each created only when missing.
constexpr std::string_view kOnboardingSchema =
    "CREATE TABLE IF NOT EXISTS zolk_onboarding_findings(id TEXT PRIMARY KEY,operation_id TEXT NOT NULL,call_key TEXT "
    "NOT NULL UNIQUE,text TEXT NOT NULL,kind TEXT NOT NULL,source TEXT NOT NULL,mood TEXT,at_ms INTEGER NOT NULL,"
    "to_host INTEGER NOT NULL DEFAULT 0);\n"
    "CREATE TABLE IF NOT EXISTS zolk_onboarding_host(id INTEGER PRIMARY KEY CHECK(id=1),intro_operation TEXT NOT NULL,"
    "state TEXT NOT NULL,operation_id TEXT,chat_id TEXT,mode TEXT,model TEXT,effort TEXT,error_code TEXT,started_ms "
    "INTEGER NOT NULL,finished_ms INTEGER,questions_closed INTEGER NOT NULL DEFAULT 0,skipped INTEGER NOT NULL DEFAULT "
    "0,prompt TEXT);\n"
    "CREATE TABLE IF NOT EXISTS zolk_onboarding_lines(id TEXT PRIMARY KEY,operation_id TEXT NOT NULL,call_key TEXT NOT "
    "NULL UNIQUE,kind TEXT NOT NULL,finding_id TEXT,topic TEXT,text TEXT NOT NULL,options TEXT NOT NULL,noted TEXT,"
    "mood TEXT,at_ms INTEGER NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS zolk_onboarding_answers(id TEXT PRIMARY KEY,intro_operation TEXT NOT NULL,line_id TEXT,"
    "finding_id TEXT,question TEXT,text TEXT NOT NULL,at_ms INTEGER NOT NULL,to_reviewer INTEGER NOT NULL DEFAULT 0,"
    "to_host INTEGER NOT NULL DEFAULT 0);\n"
    "CREATE TABLE IF NOT EXISTS zolk_onboarding_proposal(intro_operation TEXT PRIMARY KEY,title TEXT NOT NULL,detail "
    "TEXT NOT NULL,message TEXT NOT NULL,at_ms INTEGER NOT NULL)";

constexpr std::string_view kSelectHost =
    "SELECT intro_operation,state,operation_id,chat_id,mode,model,effort,error_code,started_ms,finished_ms,"
    "questions_closed,skipped,prompt FROM zolk_onboarding_host WHERE id=1";

std::optional<std::int64_t> optional_int64(sqlite::Statement const& row, int index)
{
    if (row.column_is_null(index))
        return std::nullopt;
    return row.column_int64(index);
}

}  // namespace

Result<std::optional<OnboardingHost>> load_onboarding_host(app_store::AppStore& store)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY(db.exec(kOnboardingSchema));
    ZOLK_TRY_ASSIGN(auto statement, db.cached(kSelectHost));
    ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
    if (!has_row)
        return std::optional<OnboardingHost>{};
    auto const& row = *statement;
    return std::optional<OnboardingHost>(OnboardingHost{
        .intro_operation = row.column_text(0),
        .state = row.column_text(1),
        .operation_id = row.column_optional_text(2),
        .chat_id = row.column_optional_text(3),
        .mode = row.column_optional_text(4),
        .model = row.column_optional_text(5),
        .effort = row.column_optional_text(6),
        .error_code = row.column_optional_text(7),
        .started_ms = row.column_int64(8),
        .finished_ms = optional_int64(row, 9),
        .questions_closed = row.column_int64(10) == 1,
        .skipped = row.column_int64(11) == 1,
        .prompt = row.column_optional_text(12),
    });
}

}  // namespace zolk::onboarding

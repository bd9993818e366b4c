#include "app_store/store_reads.hpp"

#include "app_store/app_store_errors.hpp"
#include "app_store/rows.hpp"
#include "sqlite/database.hpp"

namespace zolk::app_store {

namespace {

// The first row of a one-row query as an object, or nothing.
Result<std::optional<Json>> first_row(sqlite::Database& db, std::string_view sql, std::string_view id)
{
    ZOLK_TRY_ASSIGN(auto statement, db.cached(sql));
    ZOLK_TRY(statement->bind_all(id));
    ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
    if (!has_row)
        return std::optional<Json>{};
    return std::optional<Json>(row_to_json(*statement));
}

}  // namespace

Result<void> require_chat_exists(sqlite::Database& db, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto exists, db.query_int64("SELECT EXISTS(SELECT 1 FROM desktop_chats WHERE id=?1)", chat_id));
    if (exists.value_or(0) == 0)
        return std::unexpected(not_found("Este chat no existe."));
    return {};
}

Result<Json> read_session(sqlite::Database& db, std::string_view session_id)
{
    ZOLK_TRY_ASSIGN(auto row, first_row(db, "SELECT * FROM sessions WHERE id=?1", session_id));
    if (!row)
        return std::unexpected(not_found("Esa sesión no existe."));
    return std::move(*row);
}

Result<Json> read_project(sqlite::Database& db, std::string_view project_id)
{
    ZOLK_TRY_ASSIGN(auto row, first_row(db, "SELECT * FROM projects WHERE id=?1 AND engine='codex'", project_id));
    if (!row)
        return std::unexpected(not_found("Este proyecto no existe en el motor real."));
    Json project = std::move(*row);
    auto const& revision = project["objective_revision"];
    bool const integer_revision = revision.is_number_integer();
    if (json_string_member(project, "origin") == "codex_import" && integer_revision && revision.get<std::int64_t>() == 0) {
        project["objective"] = nullptr;
        return project;
    }
    std::int64_t const wanted = integer_revision ? revision.get<std::int64_t>() : 1;
    ZOLK_TRY_ASSIGN(auto statement, db.cached("SELECT * FROM objectives WHERE project_id=?1 AND revision=?2"));
    ZOLK_TRY(statement->bind_all(project_id, wanted));
    ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
    if (!has_row)
        return std::unexpected(objective_missing());
    project["objective"] = row_to_json(*statement);
    return project;
}

Result<Json> read_chat_detail(sqlite::Database& db, std::string_view chat_id, WithMessages with_messages)
{
    ZOLK_TRY_ASSIGN(auto row, first_row(db, "SELECT * FROM desktop_chats WHERE id=?1", chat_id));
    if (!row)
        return std::unexpected(not_found("Este chat no existe."));
    Json detail = std::move(*row);
    if (with_messages == WithMessages::Yes) {
        ZOLK_TRY_ASSIGN(detail["messages"],
                        query_json(db, "SELECT * FROM desktop_messages WHERE chat_id=?1 ORDER BY created_at,rowid", chat_id));
    } else {
        detail["messages"] = Json::array();
    }
    detail["history_source"] = "sqlite_projection";
    detail["history_confirmed"] = false;
    ZOLK_TRY_ASSIGN(detail["activity"],
                    query_json(db,
                               "SELECT * FROM (SELECT * FROM desktop_activity WHERE chat_id=?1 ORDER BY seq DESC LIMIT "
                               "100) ORDER BY seq",
                               chat_id));
    ZOLK_TRY_ASSIGN(detail["actions"],
                    query_json(db,
                               "SELECT id,kind,status,turn_id,outcome,created_at,updated_at FROM desktop_actions WHERE "
                               "chat_id=?1 ORDER BY created_at DESC,rowid DESC LIMIT 10",
                               chat_id));
    if (auto const& project_id = detail["project_id"]; project_id.is_string()) {
        ZOLK_TRY_ASSIGN(detail["project"], read_project(db, project_id.get_ref<std::string const&>()));
    }
    return detail;
}

Result<std::optional<std::string>> stored_principal_chat_id(sqlite::Database& db)
{
    return db.query_text("SELECT value FROM desktop_profile WHERE key='principal_chat_id'");
}

}  // namespace zolk::app_store

#include "app_store/chat_lists.hpp"

#include <sqlite3.h>

#include "app_store/app_store.hpp"
#include "app_store/rows.hpp"
#include "app_store/store_reads.hpp"
#include "sqlite/database.hpp"

namespace zolk::app_store {

namespace {

// One statement of five scalar subqueries, each answered by an index on the chat id, with the chat id as ?1
// throughout. Parts: chat row | operations count:latest update | messages count:latest | activity max seq |
// history state, joined by "#". Numbers are rendered by SQLite's own text conversion.
constexpr std::string_view kFingerprintSql =
    "SELECT COALESCE((SELECT name||'|'||state||'|'||updated_at||'|'||COALESCE(thread_id,'')||'|'||"
    "COALESCE(session_id,'') FROM desktop_chats WHERE id=?1),'')||'#'||(SELECT COUNT(*)||':'||"
    "COALESCE(MAX(updated_at),0) FROM desktop_actions WHERE chat_id=?1)||'#'||(SELECT COUNT(*)||':'||"
    "COALESCE(MAX(created_at),0) FROM desktop_messages WHERE chat_id=?1)||'#'||(SELECT COALESCE(MAX(seq),0) "
    "FROM desktop_activity WHERE chat_id=?1)||'#'||COALESCE((SELECT stale||':'||event_cursor||':'||filled_at "
    "FROM zolk_history_chats WHERE chat_id=?1),'')";
static_assert(kFingerprintSql.size() == 530);

}  // namespace

Result<Json> list_chats_projects_sessions(AppStore& store)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    Json answer = Json::object();
    ZOLK_TRY_ASSIGN(answer["chats"], query_json(db, "SELECT * FROM desktop_chats ORDER BY pinned DESC,updated_at DESC"));
    ZOLK_TRY_ASSIGN(answer["projects"],
                    query_json(db, "SELECT * FROM projects WHERE engine='codex' ORDER BY updated_at DESC"));
    ZOLK_TRY_ASSIGN(answer["sessions"], query_json(db, "SELECT * FROM sessions ORDER BY created_at,rowid"));
    return answer;
}

Result<void> require_chat_exists(AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    return require_chat_exists(lock.db(), chat_id);
}

Result<Json> list_chat_messages(AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    return query_json(lock.db(), "SELECT * FROM desktop_messages WHERE chat_id=?1 ORDER BY created_at,rowid", chat_id);
}

Result<std::optional<std::string>> read_chat_integrated_routine(AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    return lock->query_text("SELECT integrated_routine FROM desktop_chats WHERE id=?1", chat_id);
}

Result<std::string> chat_fingerprint(AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    ZOLK_TRY_ASSIGN(auto fingerprint, lock->query_text(kFingerprintSql, chat_id));
    // Every part is COALESCEd or a count, so the one row always holds a text.
    if (!fingerprint)
        return std::unexpected(storage_error());
    return std::move(*fingerprint);
}

std::uint32_t app_store_cache_misses(AppStore& store)
{
    auto lock = store.lock();
    if (!lock)
        return 0;
    int current = 0;
    int highwater = 0;
    if (sqlite3_db_status(lock->db().raw(), SQLITE_DBSTATUS_CACHE_MISS, &current, &highwater, 0) != SQLITE_OK || current < 0)
        return 0;
    return static_cast<std::uint32_t>(current);
}

Result<std::int64_t> app_store_total_changes(AppStore& store)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    return static_cast<std::int64_t>(sqlite3_total_changes64(lock->raw()));
}

}  // namespace zolk::app_store

#include "subagent_callbacks/subagent_callback_store.hpp"

#include <algorithm>
#include <array>

#include "foundation/json.hpp"
#include "foundation/sha256.hpp"
#include "sqlite/transaction.hpp"
#include "subagent_callbacks/subagent_callbacks_errors.hpp"

namespace zolk::subagent_callbacks {

namespace {

// Every statement the store runs, in one place.
constexpr std::string_view kSchemaSql =
    "CREATE TABLE IF NOT EXISTS zolk_subagent_callbacks(id TEXT PRIMARY KEY,profile TEXT NOT NULL,account TEXT NOT "
    "NULL,root TEXT NOT NULL,parent TEXT NOT NULL,child TEXT NOT NULL,child_turn TEXT NOT NULL,kind TEXT NOT "
    "NULL,event_id INTEGER NOT NULL,state TEXT NOT NULL,operation TEXT,turn TEXT);CREATE TABLE IF NOT EXISTS "
    "zolk_subagent_callback_meta(key TEXT PRIMARY KEY,value INTEGER NOT NULL);";
constexpr std::string_view kSeedCursorSql =
    "INSERT OR IGNORE INTO zolk_subagent_callback_meta(key,value) VALUES('cursor',?1)";
constexpr std::string_view kReadCursorSql = "SELECT value FROM zolk_subagent_callback_meta WHERE key='cursor'";
constexpr std::string_view kRaiseCursorSql =
    "UPDATE zolk_subagent_callback_meta SET value=MAX(value,?1) WHERE key='cursor'";
constexpr std::string_view kRecordSql =
    "INSERT OR IGNORE INTO "
    "zolk_subagent_callbacks(id,profile,account,root,parent,child,child_turn,kind,event_id,state) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,'pending')";
#define ZOLK_CALLBACK_COLUMNS "SELECT id,profile,account,root,parent,child,child_turn,kind,event_id,state,operation,turn"
constexpr std::string_view kPendingSql =
    ZOLK_CALLBACK_COLUMNS " FROM zolk_subagent_callbacks WHERE state='pending' ORDER BY event_id LIMIT 100";
constexpr std::string_view kRootSql =
    ZOLK_CALLBACK_COLUMNS " FROM zolk_subagent_callbacks WHERE root=?1 ORDER BY event_id DESC LIMIT 100";
constexpr std::string_view kDispatchingSql = ZOLK_CALLBACK_COLUMNS " FROM zolk_subagent_callbacks WHERE state='dispatching'";
#undef ZOLK_CALLBACK_COLUMNS
constexpr std::string_view kClaimTestSql = "SELECT state FROM zolk_subagent_callbacks WHERE id=?1";
constexpr std::string_view kClaimSql =
    "UPDATE zolk_subagent_callbacks SET state='dispatching',operation=?1 WHERE id=?2";
constexpr std::string_view kFinishSql =
    "UPDATE zolk_subagent_callbacks SET state=?1,turn=?2 WHERE operation=?3 AND state='dispatching'";
constexpr std::string_view kCancelSql =
    "UPDATE zolk_subagent_callbacks SET state='cancelled' WHERE root=?1 AND (?2 IS NULL OR child=?2) AND "
    "state='pending'";
constexpr std::string_view kAccountChangedSql =
    "UPDATE zolk_subagent_callbacks SET state='account_changed' WHERE state='pending' AND (profile<>?1 OR "
    "account<>?2)";
constexpr std::string_view kOperationExistsSql =
    "SELECT EXISTS(SELECT 1 FROM zolk_subagent_callbacks WHERE operation=?1)";

constexpr std::array<std::string_view, 4> kKinds = {"completion", "failure", "approval", "message"};

SubagentCallback read_row(sqlite::Statement const& row)
{
    return SubagentCallback{
        .id = row.column_text(0),
        .profile = row.column_text(1),
        .account = row.column_text(2),
        .root = row.column_text(3),
        .parent = row.column_text(4),
        .child = row.column_text(5),
        .child_turn = row.column_text(6),
        .kind = row.column_text(7),
        .event_id = row.column_int64(8),
        .state = row.column_text(9),
        .operation = row.column_optional_text(10),
        .turn = row.column_optional_text(11),
    };
}

template <class... Args>
Result<std::vector<SubagentCallback>> list_rows(SubagentCallbackStore& store, std::string_view sql,
                                                Args const&... args)
{
    ZOLK_TRY_ASSIGN(auto guard, store.lock());
    ZOLK_TRY_ASSIGN(auto statement, guard->cached(sql));
    ZOLK_TRY(statement->bind_all(args...));
    std::vector<SubagentCallback> rows;
    for (;;) {
        ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
        if (!has_row)
            break;
        rows.push_back(read_row(*statement));
    }
    return rows;
}

// With the lock held and inside the claim's transaction: whether every id names a pending row.
Result<bool> all_pending(sqlite::Database& db, std::span<std::string const> ids)
{
    for (auto const& id : ids) {
        ZOLK_TRY_ASSIGN(auto state, db.query_text(kClaimTestSql, id));
        if (state != "pending")
            return false;
    }
    return true;
}

}  // namespace

Result<std::unique_ptr<SubagentCallbackStore>> SubagentCallbackStore::open(std::filesystem::path const& path,
                                                                           std::int64_t initial_cursor)
{
    ZOLK_TRY_ASSIGN(auto db, sqlite::Database::open(path, sqlite::OpenMode::ReadWriteCreate));
    ZOLK_TRY(db.set_busy_timeout(kCallbackStoreBusyTimeout));
    ZOLK_TRY(db.exec(kSchemaSql));
    ZOLK_TRY(db.execute(kSeedCursorSql, initial_cursor));
    return std::unique_ptr<SubagentCallbackStore>(new SubagentCallbackStore(std::move(db)));
}

Result<PoisoningMutex<sqlite::Database>::Guard> SubagentCallbackStore::lock()
{
    auto guard = m_connection.lock();
    if (!guard)
        return std::unexpected(storage_busy());
    return std::move(*guard);
}

bool is_subagent_callback_kind(std::string_view kind)
{
    return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
}

std::string subagent_callback_id(std::string_view profile, std::string_view root, std::string_view child,
                                 std::string_view child_turn, std::string_view kind)
{
    Json const parts = Json::array({profile, root, child, child_turn, kind});
    return sha256_hex(compact_json(parts));
}

Result<std::int64_t> read_callback_cursor(SubagentCallbackStore& store)
{
    ZOLK_TRY_ASSIGN(auto guard, store.lock());
    ZOLK_TRY_ASSIGN(auto cursor, guard->query_int64(kReadCursorSql));
    if (!cursor)
        return std::unexpected(storage_error());
    return *cursor;
}

Result<void> raise_callback_cursor(SubagentCallbackStore& store, std::int64_t event_id)
{
    ZOLK_TRY_ASSIGN(auto guard, store.lock());
    ZOLK_TRY(guard->execute(kRaiseCursorSql, event_id));
    return {};
}

Result<bool> record_subagent_callback(SubagentCallbackStore& store, std::string_view profile, std::string_view account,
                                      subagents::Subagent const& subagent, std::string_view child_turn,
                                      std::string_view kind, std::int64_t event_id)
{
    if (!is_subagent_callback_kind(kind) || child_turn.empty() || subagent.stop_requested)
        return false;
    auto const id = subagent_callback_id(profile, subagent.root, subagent.id, child_turn, kind);
    ZOLK_TRY_ASSIGN(auto guard, store.lock());
    ZOLK_TRY_ASSIGN(auto const inserted, guard->execute(kRecordSql, id, profile, account, subagent.root,
                                                        subagent.parent, subagent.id, child_turn, kind, event_id));
    return inserted == 1;
}

Result<std::vector<SubagentCallback>> pending_subagent_callbacks(SubagentCallbackStore& store)
{
    return list_rows(store, kPendingSql);
}

Result<std::vector<SubagentCallback>> root_subagent_callbacks(SubagentCallbackStore& store, std::string_view root)
{
    return list_rows(store, kRootSql, root);
}

Result<std::vector<SubagentCallback>> dispatching_subagent_callbacks(SubagentCallbackStore& store)
{
    return list_rows(store, kDispatchingSql);
}

Result<bool> claim_subagent_callbacks(SubagentCallbackStore& store, std::span<std::string const> ids,
                                      std::string_view operation)
{
    ZOLK_TRY_ASSIGN(auto guard, store.lock());
    auto& db = *guard;
    // Taking the file's write lock before the test keeps the other connection from changing a row in between;
    // the transaction rolls back on every way out but the commit, so no row is ever left half-claimed.
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(bool const claimable, all_pending(db, ids));
    if (!claimable)
        return false;
    for (auto const& id : ids)
        ZOLK_TRY(db.execute(kClaimSql, operation, id));
    ZOLK_TRY(transaction.commit());
    return true;
}

Result<void> finish_subagent_callbacks(SubagentCallbackStore& store, std::string_view operation, std::string_view state,
                                       std::optional<std::string_view> turn)
{
    if (state != "delivered" && state != "failed" && state != "uncertain")
        return std::unexpected(callback_state_invalid());
    ZOLK_TRY_ASSIGN(auto guard, store.lock());
    ZOLK_TRY(guard->execute(kFinishSql, state, turn, operation));
    return {};
}

Result<void> cancel_pending_subagent_callbacks(SubagentCallbackStore& store, std::string_view root,
                                               std::optional<std::string_view> child)
{
    ZOLK_TRY_ASSIGN(auto guard, store.lock());
    ZOLK_TRY(guard->execute(kCancelSql, root, child));
    return {};
}

Result<void> mark_callbacks_account_changed(SubagentCallbackStore& store, std::string_view profile,
                                            std::string_view account)
{
    ZOLK_TRY_ASSIGN(auto guard, store.lock());
    ZOLK_TRY(guard->execute(kAccountChangedSql, profile, account));
    return {};
}

Result<bool> callback_operation_exists(SubagentCallbackStore& store, std::string_view operation)
{
    ZOLK_TRY_ASSIGN(auto guard, store.lock());
    ZOLK_TRY_ASSIGN(auto exists, guard->query_int64(kOperationExistsSql, operation));
    return exists.value_or(0) != 0;
}

}  // namespace zolk::subagent_callbacks

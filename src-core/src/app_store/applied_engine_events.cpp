#include "app_store/applied_engine_events.hpp"

#include <limits>

#include "app_store/app_store.hpp"
#include "app_store/store_reads.hpp"
#include "sqlite/database.hpp"

namespace zolk::app_store {

Result<std::uint64_t> max_applied_engine_event(AppStore& store)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    ZOLK_TRY_ASSIGN(auto const max, lock->query_int64("SELECT COALESCE(MAX(id),0) FROM desktop_applied_engine_events"));
    std::int64_t const value = max.value_or(0);
    return value < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(value);
}

Result<std::unordered_set<std::uint64_t>> applied_engine_events_since(AppStore& store, std::int64_t lowest)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    ZOLK_TRY_ASSIGN(auto statement, lock->cached("SELECT id FROM desktop_applied_engine_events WHERE id>=?1"));
    ZOLK_TRY(statement->bind_all(lowest < 0 ? std::int64_t{0} : lowest));
    std::unordered_set<std::uint64_t> applied;
    while (true) {
        ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
        if (!has_row)
            break;
        // Never negative: only ids at or above a non-negative bound are read.
        applied.insert(static_cast<std::uint64_t>(statement->column_int64(0)));
    }
    return applied;
}

Result<void> record_applied_engine_event(sqlite::Database& db, std::uint64_t event_id, std::string_view chat_id)
{
    if (event_id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected(invalid_input("La identidad del evento no es válida."));
    auto const id = static_cast<std::int64_t>(event_id);
    ZOLK_TRY(require_chat_exists(db, chat_id));
    ZOLK_TRY_ASSIGN(auto const credited, db.query_text("SELECT chat_id FROM desktop_applied_engine_events WHERE id=?1", id));
    if (credited && *credited != chat_id)
        return std::unexpected(state_conflict("El evento ya está acreditado a otro chat."));
    ZOLK_TRY(db.execute("INSERT OR IGNORE INTO desktop_applied_engine_events(id,chat_id) VALUES(?1,?2)", id, chat_id));
    return {};
}

}  // namespace zolk::app_store

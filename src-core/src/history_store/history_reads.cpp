#include "history_store/history_reads.hpp"

#include "app_store/app_store.hpp"
#include "history_store/history_rows.hpp"

namespace zolk::history_store {

Result<FullHistory> read_full_history(app_store::AppStore& store, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    auto& db = lock.db();
    FullHistory history;
    ZOLK_TRY_ASSIGN(auto items,
                    read_history_entries(db, chat_id,
                                         with_not_superseded_filter(
                                             "SELECT entry FROM zolk_history_items WHERE chat_id=?1 AND ",
                                             " ORDER BY seq,rowid")));
    history.items.reserve(items.size());
    for (std::size_t position = 0; position < items.size(); ++position)
        history.items.push_back(numbered_item(std::move(items[position]), position));
    ZOLK_TRY_ASSIGN(history.turns,
                    read_history_entries(db, chat_id,
                                         with_not_superseded_filter(
                                             "SELECT entry FROM zolk_history_turns WHERE chat_id=?1 AND ",
                                             " ORDER BY seq")));
    return history;
}

Result<std::vector<Json>> read_history_entries(sqlite::Database& db, std::string_view chat_id, std::string_view sql)
{
    ZOLK_TRY_ASSIGN(auto statement, db.prepare(sql));
    ZOLK_TRY(statement.bind_all(chat_id));
    std::vector<Json> entries;
    while (true) {
        ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
        if (!has_row)
            break;
        entries.push_back(parse_stored_entry(statement.column_text_view(0)));
    }
    return entries;
}

Result<std::set<std::string, std::less<>>> history_has_turn(app_store::AppStore& store, std::string_view chat_id,
                                                            std::span<std::string const> turn_ids)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    ZOLK_TRY_ASSIGN(auto statement,
                    lock.db().prepare("SELECT EXISTS(SELECT 1 FROM zolk_history_items WHERE chat_id=?1 AND "
                                      "turn_id=?2) OR EXISTS(SELECT 1 FROM zolk_history_turns WHERE chat_id=?1 AND "
                                      "turn_id=?2)"));
    std::set<std::string, std::less<>> present;
    for (auto const& turn_id : turn_ids) {
        statement.reset();
        ZOLK_TRY(statement.bind_all(chat_id, turn_id));
        ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
        if (!has_row)
            return std::unexpected(storage_error());
        ZOLK_TRY_ASSIGN(bool const held, boolean_column(statement, 0));
        if (held)
            present.insert(turn_id);
    }
    return present;
}

}  // namespace zolk::history_store

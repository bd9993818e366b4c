#include "history_store/history_pages.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

#include "app_store/app_store.hpp"
#include "claude_engine/numbered_placeholders.hpp"
#include "history_store/history_rows.hpp"

namespace zolk::history_store {

namespace {

// A row's place in the chat's history: ascending seq, ties by rowid.
struct RowPlace {
    double seq = 0;
    std::int64_t rowid = 0;

    [[nodiscard]] bool operator<(RowPlace const& other) const
    {
        return seq < other.seq || (seq == other.seq && rowid < other.rowid);
    }
};

// The turn order of the chat and the `order` of each of its items, keyed by (turn id, item id).
struct TurnOrder {
    std::vector<std::string> turn_ids;
    std::map<std::pair<std::string, std::string>, std::uint64_t, std::less<>> item_orders;
};

std::string joined_marks(std::size_t count)
{
    std::string joined;
    for (auto const& mark : claude_engine::numbered_placeholders(0, count)) {
        if (!joined.empty())
            joined += ',';
        joined += mark;
    }
    return joined;
}

// Reads only the key columns of the whole history: the entries stay on disk until a page needs them.
Result<TurnOrder> read_turn_order(sqlite::Database& db, std::string_view chat_id)
{
    struct ItemKey {
        RowPlace place;
        std::string turn_id;
        std::string item_id;
    };
    std::vector<ItemKey> keys;
    {
        ZOLK_TRY_ASSIGN(auto statement,
                        db.prepare(with_not_superseded_filter(
                            "SELECT seq,rowid,turn_id,item_id FROM zolk_history_items WHERE chat_id=?1 AND ",
                            " ORDER BY seq")));
        ZOLK_TRY(statement.bind_all(chat_id));
        while (true) {
            ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
            if (!has_row)
                break;
            ItemKey key{.place = {statement.column_double(0), statement.column_int64(1)}};
            ZOLK_TRY_ASSIGN(key.turn_id, text_column(statement, 2));
            ZOLK_TRY_ASSIGN(key.item_id, text_column(statement, 3));
            keys.push_back(std::move(key));
        }
    }
    std::stable_sort(keys.begin(), keys.end(), [](ItemKey const& a, ItemKey const& b) { return a.place < b.place; });

    TurnOrder order;
    std::unordered_set<std::string> seen;
    for (std::size_t position = 0; position < keys.size(); ++position) {
        auto& key = keys[position];
        if (seen.insert(key.turn_id).second)
            order.turn_ids.push_back(key.turn_id);
        order.item_orders.emplace(std::pair(std::move(key.turn_id), std::move(key.item_id)), position);
    }

    ZOLK_TRY_ASSIGN(auto statement, db.prepare(with_not_superseded_filter(
                                        "SELECT turn_id FROM zolk_history_turns WHERE chat_id=?1 AND ",
                                        " ORDER BY seq")));
    ZOLK_TRY(statement.bind_all(chat_id));
    while (true) {
        ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
        if (!has_row)
            break;
        ZOLK_TRY_ASSIGN(auto turn_id, text_column(statement, 0));
        if (seen.insert(turn_id).second)
            order.turn_ids.push_back(std::move(turn_id));
    }
    return order;
}

// One statement with the chat id as ?1 and the page's turn ids from ?2 on; the rows in history order.
struct PlacedEntry {
    RowPlace place;
    Json entry;
};

template <class OnRow>
Result<std::vector<PlacedEntry>> read_page_rows(sqlite::Database& db, std::string const& sql, std::string_view chat_id,
                                                std::span<std::string const> page_turns, OnRow on_row)
{
    ZOLK_TRY_ASSIGN(auto statement, db.prepare(sql));
    ZOLK_TRY(statement.bind(1, chat_id));
    for (std::size_t i = 0; i < page_turns.size(); ++i)
        ZOLK_TRY(statement.bind(static_cast<int>(i) + 2, std::string_view(page_turns[i])));
    std::vector<PlacedEntry> rows;
    while (true) {
        ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
        if (!has_row)
            break;
        ZOLK_TRY_ASSIGN(auto entry, on_row(statement));
        rows.push_back({.place = {statement.column_double(0), statement.column_int64(1)}, .entry = std::move(entry)});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](PlacedEntry const& a, PlacedEntry const& b) { return a.place < b.place; });
    return rows;
}

std::vector<Json> entries_of(std::vector<PlacedEntry>&& rows)
{
    std::vector<Json> entries;
    entries.reserve(rows.size());
    for (auto& row : rows)
        entries.push_back(std::move(row.entry));
    return entries;
}

Result<HistoryPage> read_page(sqlite::Database& db, std::string_view chat_id, TurnOrder const& order,
                              std::span<std::string const> page_turns, bool has_more)
{
    HistoryPage page;
    page.page = Json::object();
    page.page["has_more"] = has_more;
    page.page["before"] = page_turns.empty() ? Json(nullptr) : Json(page_turns.front());
    page.page["turns"] = static_cast<std::uint64_t>(page_turns.size());
    if (page_turns.empty())
        return page;

    auto const marks = joined_marks(page_turns.size());
    ZOLK_TRY_ASSIGN(
        auto items,
        read_page_rows(db,
                       "SELECT seq,rowid,turn_id,item_id,entry FROM zolk_history_items WHERE chat_id=?1 AND "
                       "turn_id IN (" + marks + ")",
                       chat_id, page_turns, [&](sqlite::Statement const& row) -> Result<Json> {
                           ZOLK_TRY_ASSIGN(auto turn_id, text_column(row, 2));
                           ZOLK_TRY_ASSIGN(auto item_id, text_column(row, 3));
                           auto const found = order.item_orders.find(std::pair(turn_id, item_id));
                           // Both reads run under one hold of the lock, so every row was numbered.
                           if (found == order.item_orders.end())
                               return std::unexpected(storage_error());
                           return numbered_item(parse_stored_entry(row.column_text_view(4)), found->second);
                       }));
    page.items = entries_of(std::move(items));
    ZOLK_TRY_ASSIGN(auto turns,
                    read_page_rows(db,
                                   "SELECT seq,rowid,entry FROM zolk_history_turns WHERE chat_id=?1 AND turn_id IN (" +
                                       marks + ")",
                                   chat_id, page_turns, [](sqlite::Statement const& row) -> Result<Json> {
                                       return parse_stored_entry(row.column_text_view(2));
                                   }));
    page.turns = entries_of(std::move(turns));
    return page;
}

}  // namespace

PageWindow page_window(std::optional<std::string_view> before, std::uint64_t limit,
                       std::span<std::string const> turn_order)
{
    std::size_t end = turn_order.size();
    if (before) {
        auto const found = std::find(turn_order.begin(), turn_order.end(), *before);
        end = found == turn_order.end() ? 0 : static_cast<std::size_t>(found - turn_order.begin());
    }
    std::uint64_t const size = limit == 0 ? 1 : limit;
    std::size_t const first = end < size ? 0 : end - static_cast<std::size_t>(size);
    return {.first = first, .end = end};
}

Result<HistoryPage> read_history_page(app_store::AppStore& store, std::string_view chat_id, std::uint64_t limit,
                                      std::optional<std::string_view> before)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    ZOLK_TRY_ASSIGN(auto const order, read_turn_order(lock.db(), chat_id));
    auto const window = page_window(before, limit, order.turn_ids);
    auto const page_turns =
        std::span<std::string const>(order.turn_ids).subspan(window.first, window.end - window.first);
    return read_page(lock.db(), chat_id, order, page_turns, window.first > 0);
}

Result<HistoryPage> read_history_turns(app_store::AppStore& store, std::string_view chat_id,
                                       std::span<std::string const> turn_ids)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    ZOLK_TRY_ASSIGN(auto const order, read_turn_order(lock.db(), chat_id));
    std::unordered_set<std::string_view> const wanted(turn_ids.begin(), turn_ids.end());
    std::vector<std::string> page_turns;
    for (auto const& turn_id : order.turn_ids) {
        if (wanted.contains(turn_id))
            page_turns.push_back(turn_id);
    }
    return read_page(lock.db(), chat_id, order, page_turns, false);
}

}  // namespace zolk::history_store

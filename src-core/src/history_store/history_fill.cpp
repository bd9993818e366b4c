#include "history_store/history_fill.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app_store/app_store.hpp"
#include "claude_engine/numbered_placeholders.hpp"
#include "history_store/history_rows.hpp"
#include "sqlite/database.hpp"
#include "sqlite/statement.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::history_store {

namespace {

constexpr std::string_view kChatFilledSql = "SELECT EXISTS(SELECT 1 FROM zolk_history_chats WHERE chat_id=?1)";
constexpr std::string_view kMarkFilledSql =
    "INSERT INTO zolk_history_chats(chat_id,thread_id,stale,event_cursor,filled_at) VALUES(?1,?2,0,?4,?3) ON "
    "CONFLICT(chat_id) DO UPDATE SET thread_id=excluded.thread_id,stale=0,event_cursor=MAX(event_cursor,excluded."
    "event_cursor),filled_at=excluded.filled_at";
constexpr std::string_view kApplyEventsSql =
    "UPDATE zolk_history_chats SET event_cursor=MAX(event_cursor,?2),stale=CASE WHEN ?3 THEN 1 ELSE stale END "
    "WHERE chat_id=?1 AND (event_cursor<?2 OR (?3 AND stale=0))";
constexpr std::string_view kOperationStatesSql =
    "SELECT id,turn_id,status FROM desktop_actions WHERE chat_id=?1 ORDER BY updated_at,rowid";
// One read gives both the columns that decide whether a message is already covered and those of its entry.
constexpr std::string_view kChatMessagesSql =
    "SELECT id,item_id,turn_id,role,body,origin,created_at FROM desktop_messages WHERE chat_id=?1 AND role IN "
    "('user','assistant') ORDER BY created_at,rowid";

constexpr std::string_view kStoredTurnPrefix = "zolk-stored-";
// Operation states of a send that has not finished: its message may still get its engine item.
constexpr std::array<std::string_view, 5> kUnderWayStates{"prepared", "sent", "running", "uncertain",
                                                          "approval_required"};

struct TableShape {
    std::string_view name;
    std::string_view key_columns;
    std::size_t key_count;
};

TableShape shape_of(HistoryTable table)
{
    switch (table) {
    case HistoryTable::Items:
        return {"zolk_history_items", "turn_id,item_id", 2};
    case HistoryTable::Turns:
        return {"zolk_history_turns", "turn_id", 1};
    }
    return {"zolk_history_turns", "turn_id", 1};
}

// The decimal form of a position without exponent; 4.0 is "4". The REAL column stores the text as a number.
std::string seq_text(double seq)
{
    char buffer[400];
    auto const [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seq, std::chars_format::fixed);
    if (error != std::errc())
        return "0";
    return std::string(buffer, end);
}

Result<double> seq_column(sqlite::Statement const& statement, int index)
{
    auto const type = statement.column_type(index);
    if (type != sqlite::ColumnType::Real && type != sqlite::ColumnType::Integer)
        return std::unexpected(storage_error());
    return statement.column_double(index);
}

std::optional<std::string_view> non_empty_text(Json const& entry, std::string_view name)
{
    if (!entry.is_object())
        return std::nullopt;
    auto const found = entry.find(name);
    if (found == entry.end() || !found->is_string() || found->get_ref<std::string const&>().empty())
        return std::nullopt;
    return std::string_view(found->get_ref<std::string const&>());
}

struct StoredRow {
    double seq = 0;
    Json entry;
};

using KeyView = std::vector<std::string_view>;

// The rows already stored for the keys of `entries`, read before anything is written.
Result<std::map<KeyView, StoredRow>> read_stored_rows(sqlite::Database& db, TableShape const& shape,
                                                      std::string_view chat_id,
                                                      std::span<KeyedHistoryEntry const> entries)
{
    std::string sql = "SELECT seq,entry FROM ";
    sql.append(shape.name).append(" WHERE chat_id=?1 AND ").append(key_match_clause(shape.key_columns, 2));
    std::map<KeyView, StoredRow> stored;
    std::set<KeyView> looked_up;
    for (auto const& keyed : entries) {
        if (!looked_up.insert(keyed.key).second)
            continue;
        ZOLK_TRY_ASSIGN(auto statement, db.cached(sql));
        ZOLK_TRY(statement->bind(1, chat_id));
        for (std::size_t i = 0; i < keyed.key.size(); ++i)
            ZOLK_TRY(statement->bind(static_cast<int>(i + 2), keyed.key[i]));
        ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
        if (!has_row)
            continue;
        ZOLK_TRY_ASSIGN(double const seq, seq_column(*statement, 0));
        stored.emplace(keyed.key, StoredRow{seq, parse_stored_entry(statement->column_text_view(1))});
    }
    return stored;
}

Result<double> highest_seq(sqlite::Database& db, TableShape const& shape, std::string_view chat_id)
{
    std::string sql = "SELECT COALESCE(MAX(seq),0) FROM ";
    sql.append(shape.name).append(" WHERE chat_id=?1");
    ZOLK_TRY_ASSIGN(auto statement, db.prepare(sql));
    ZOLK_TRY(statement.bind(1, chat_id));
    ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
    if (!has_row)
        return std::unexpected(storage_error());
    return seq_column(statement, 0);
}

// Binds ?1 and the key values from ?`first_key` on, after clearing the previous row's values.
Result<void> bind_row(sqlite::Statement& statement, std::string_view first, std::size_t first_key, KeyView const& key)
{
    statement.reset();
    ZOLK_TRY(statement.bind(1, first));
    for (std::size_t i = 0; i < key.size(); ++i)
        ZOLK_TRY(statement.bind(static_cast<int>(first_key + i), key[i]));
    return {};
}

std::string_view operation_state_name(std::optional<std::string> const& state)
{
    if (!state)
        return "completed";
    if (*state == "interrupted" || *state == "stopping")
        return "interrupted";
    if (*state == "failed")
        return "failed";
    return "completed";
}

}  // namespace

std::string key_match_clause(std::string_view key_columns, std::size_t first_parameter)
{
    std::string clause;
    std::size_t n = 0;
    std::size_t start = 0;
    while (true) {
        auto const comma = key_columns.find(',', start);
        std::string_view const column =
            key_columns.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (n > 0)
            clause += " AND ";
        clause.append(column).append("=?").append(std::to_string(first_parameter + n));
        ++n;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return clause;
}

Json merge_history_entry(Json const& stored, Json const& incoming)
{
    if (!stored.is_object() || !incoming.is_object())
        return incoming;
    Json merged = stored;
    for (auto const& [name, value] : incoming.items()) {
        if (!value.is_null())
            merged[name] = value;
    }
    return merged;
}

Result<void> upsert_history_rows(sqlite::Database& db, HistoryTable table, std::string_view chat_id,
                                 std::span<KeyedHistoryEntry const> entries)
{
    if (entries.empty())
        return {};
    TableShape const shape = shape_of(table);
    ZOLK_TRY_ASSIGN(auto const stored, read_stored_rows(db, shape, chat_id, entries));
    ZOLK_TRY_ASSIGN(double top, highest_seq(db, shape, chat_id));

    // For each entry, the stored position of the first later entry that was stored before this call.
    std::vector<std::optional<double>> next_stored(entries.size());
    std::optional<double> following;
    for (std::size_t i = entries.size(); i-- > 0;) {
        next_stored[i] = following;
        if (auto const found = stored.find(entries[i].key); found != stored.end())
            following = found->second.seq;
    }

    std::string update_sql = "UPDATE ";
    update_sql.append(shape.name)
        .append(" SET entry=?1 WHERE chat_id=?2 AND ")
        .append(key_match_clause(shape.key_columns, 3));
    std::string insert_sql = "INSERT INTO ";
    insert_sql.append(shape.name).append("(chat_id,").append(shape.key_columns).append(",seq,entry) VALUES(?1,");
    auto const marks = claude_engine::numbered_placeholders(0, shape.key_count);
    for (std::size_t i = 0; i < marks.size(); ++i)
        insert_sql.append(i == 0 ? "" : ",").append(marks[i]);
    insert_sql.append(",?")
        .append(std::to_string(shape.key_count + 2))
        .append(",?")
        .append(std::to_string(shape.key_count + 3))
        .append(")");
    std::optional<sqlite::Statement> update;
    std::optional<sqlite::Statement> insert;

    std::optional<double> prev;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto const& keyed = entries[i];
        if (auto const found = stored.find(keyed.key); found != stored.end()) {
            Json const merged = merge_history_entry(found->second.entry, *keyed.entry);
            if (!json_strict_equal(merged, found->second.entry)) {
                if (!update) {
                    ZOLK_TRY_ASSIGN(update, db.prepare(update_sql));
                }
                std::string const text = compact_json(merged);
                ZOLK_TRY(bind_row(*update, text, 3, keyed.key));
                ZOLK_TRY(update->bind(2, chat_id));
                ZOLK_TRY(update->run());
            }
            prev = found->second.seq;
            continue;
        }

        double seq = 0;
        auto const next = next_stored[i];
        if (!next || (prev && *next <= *prev)) {
            top += 1;
            seq = top;
        } else if (prev) {
            seq = *prev + (*next - *prev) * 0.5;
        } else {
            seq = *next - 1;
        }
        if (!insert) {
            ZOLK_TRY_ASSIGN(insert, db.prepare(insert_sql));
        }
        std::string const seq_value = seq_text(seq);
        std::string const text = compact_json(*keyed.entry);
        ZOLK_TRY(bind_row(*insert, chat_id, 2, keyed.key));
        ZOLK_TRY(insert->bind(static_cast<int>(shape.key_count + 2), std::string_view(seq_value)));
        ZOLK_TRY(insert->bind(static_cast<int>(shape.key_count + 3), std::string_view(text)));
        ZOLK_TRY(insert->run());
        top = std::max(top, seq);
        prev = seq;
    }
    return {};
}

Result<void> write_history_entries(sqlite::Database& db, std::string_view chat_id, std::span<Json const> item_entries,
                                   std::span<Json const> turn_entries)
{
    std::vector<KeyedHistoryEntry> items;
    items.reserve(item_entries.size());
    for (Json const& entry : item_entries) {
        auto const turn_id = non_empty_text(entry, "turn_id");
        auto const item_id = non_empty_text(entry, "item_id");
        if (turn_id && item_id)
            items.push_back({{*turn_id, *item_id}, &entry});
    }
    ZOLK_TRY(upsert_history_rows(db, HistoryTable::Items, chat_id, items));

    std::vector<KeyedHistoryEntry> turns;
    turns.reserve(turn_entries.size());
    for (Json const& entry : turn_entries) {
        if (auto const turn_id = non_empty_text(entry, "id"))
            turns.push_back({{*turn_id}, &entry});
    }
    return upsert_history_rows(db, HistoryTable::Turns, chat_id, turns);
}

Result<LocalHistoryEntries> local_history_entries(sqlite::Database& db, std::string_view chat_id,
                                                  std::span<Json const> item_entries,
                                                  std::span<Json const> turn_entries)
{
    std::unordered_set<std::string_view> known_turns;
    std::unordered_set<std::string_view> known_items;
    for (Json const& entry : turn_entries) {
        if (auto const id = json_text_member(entry, "id"))
            known_turns.insert(*id);
    }
    for (Json const& entry : item_entries) {
        if (auto const turn_id = json_text_member(entry, "turn_id"))
            known_turns.insert(*turn_id);
        if (auto const item_id = json_text_member(entry, "item_id"))
            known_items.insert(*item_id);
    }

    // The state of each operation, and of each turn the state of its last operation.
    std::unordered_map<std::string, std::string> turn_states;
    std::unordered_map<std::string, std::string> operation_states;
    {
        ZOLK_TRY_ASSIGN(auto statement, db.prepare(kOperationStatesSql));
        ZOLK_TRY(statement.bind(1, chat_id));
        while (true) {
            ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
            if (!has_row)
                break;
            auto id = statement.column_text(0);
            auto status = statement.column_text(2);
            if (auto turn_id = statement.column_optional_text(1))
                turn_states.insert_or_assign(std::move(*turn_id), status);
            operation_states.insert_or_assign(std::move(id), std::move(status));
        }
    }
    auto const state_of = [](auto const& states, std::string const& key) -> std::optional<std::string> {
        auto const found = states.find(key);
        return found == states.end() ? std::nullopt : std::optional<std::string>(found->second);
    };

    struct Message {
        std::string id;
        std::optional<std::string> item_id;
        std::optional<std::string> turn_id;
        std::string role;
        std::string body;
        std::string origin;
        Json created_at;
    };
    std::vector<Message> remaining;
    bool any_turn = false;
    {
        ZOLK_TRY_ASSIGN(auto statement, db.prepare(kChatMessagesSql));
        ZOLK_TRY(statement.bind(1, chat_id));
        while (true) {
            ZOLK_TRY_ASSIGN(bool const has_row, statement.step());
            if (!has_row)
                break;
            Message message{.id = statement.column_text(0),
                            .item_id = statement.column_optional_text(1),
                            .turn_id = statement.column_optional_text(2)};
            if (message.turn_id && known_turns.contains(*message.turn_id))
                continue;
            if (!message.item_id) {
                auto const state = state_of(operation_states, message.id);
                if (state && std::ranges::find(kUnderWayStates, *state) != kUnderWayStates.end())
                    continue;
            }
            if (message.item_id && known_items.contains(*message.item_id))
                continue;
            message.role = statement.column_text(3);
            message.body = statement.column_text(4);
            message.origin = statement.column_text(5);
            auto const created_type = statement.column_type(6);
            double const created = statement.column_double(6);
            bool const numeric =
                created_type == sqlite::ColumnType::Real || created_type == sqlite::ColumnType::Integer;
            message.created_at = numeric && std::isfinite(created) ? Json(created) : Json(nullptr);
            any_turn = any_turn || message.turn_id.has_value();
            remaining.push_back(std::move(message));
        }
    }

    LocalHistoryEntries local;
    if (!any_turn)
        return local;
    std::unordered_set<std::string> turns_built;
    for (auto& message : remaining) {
        std::string const item_id = message.item_id ? *message.item_id : message.id;
        std::string const turn_id = message.turn_id ? *message.turn_id : std::string(kStoredTurnPrefix) + message.id;
        bool const by_person = message.role == "user" && message.origin == "user";
        local.items.push_back(Json{{"id", item_id},
                                   {"item_id", item_id},
                                   {"type", message.role == "user" ? "userMessage" : "agentMessage"},
                                   {"role", message.role},
                                   {"body", message.body},
                                   {"text", message.body},
                                   {"turn_id", turn_id},
                                   {"origin", message.origin},
                                   {"source", "zolk_store"},
                                   {"client_id", by_person ? Json(message.id) : Json(nullptr)},
                                   {"created_at", std::move(message.created_at)}});
        if (turns_built.insert(turn_id).second) {
            auto const state =
                message.turn_id ? state_of(turn_states, *message.turn_id) : state_of(operation_states, message.id);
            local.turns.push_back(Json{{"id", turn_id}, {"status", operation_state_name(state)}});
        }
    }
    return local;
}

Result<void> mark_history_filled(app_store::AppStore& store, std::string_view chat_id, std::string_view thread_id,
                                 std::span<Json const> item_entries, std::span<Json const> turn_entries,
                                 std::int64_t event_cursor)
{
    ZOLK_TRY_ASSIGN(auto lock, app_store::lock_app_store(store));
    sqlite::Database& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));
    ZOLK_TRY_ASSIGN(auto const filled, db.query_int64(kChatFilledSql, chat_id));

    // The first fill puts the chat's own messages that the engine lacks ahead of the engine's entries.
    std::vector<Json> items_with_local;
    std::vector<Json> turns_with_local;
    if (!filled || *filled == 0) {
        ZOLK_TRY_ASSIGN(auto local, local_history_entries(db, chat_id, item_entries, turn_entries));
        if (!local.items.empty()) {
            items_with_local = std::move(local.items);
            items_with_local.insert(items_with_local.end(), item_entries.begin(), item_entries.end());
            turns_with_local = std::move(local.turns);
            turns_with_local.insert(turns_with_local.end(), turn_entries.begin(), turn_entries.end());
            item_entries = items_with_local;
            turn_entries = turns_with_local;
        }
    }
    ZOLK_TRY(write_history_entries(db, chat_id, item_entries, turn_entries));

    double const filled_at = store.clock().now_unix_secs();
    ZOLK_TRY(db.execute(kMarkFilledSql, chat_id, thread_id, filled_at, event_cursor));
    return transaction.commit();
}

Result<void> apply_history_events(sqlite::Database& db, std::string_view chat_id, std::span<Json const> item_entries,
                                  std::span<Json const> turn_entries, std::int64_t event_cursor, bool stale)
{
    ZOLK_TRY_ASSIGN(auto const filled, db.query_int64(kChatFilledSql, chat_id));
    if (!filled || *filled == 0)
        return {};
    ZOLK_TRY(write_history_entries(db, chat_id, item_entries, turn_entries));
    ZOLK_TRY(db.execute(kApplyEventsSql, chat_id, event_cursor, std::int64_t{stale ? 1 : 0}));
    return {};
}

}  // namespace zolk::history_store

// A real app.sqlite3 with helpers that place stored history rows, operations and chat rows directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_store/store_fixture.hpp"
#include "foundation/json.hpp"

namespace zolk::history_store::testing {

class HistoryFixture : public app_store::testing::StoreFixture {
public:
    template <class... Args>
    void run(std::string_view sql, Args const&... args)
    {
        auto lock = store->lock();
        ASSERT_TRUE(lock.has_value());
        auto done = lock->db().execute(sql, args...);
        ASSERT_TRUE(done.has_value()) << sql;
    }

    // An item row; the entry defaults to {"item_id":…,"turn_id":…}.
    void add_item(std::string_view chat, std::string_view turn, std::string_view item, double seq,
                  std::optional<std::string> entry = std::nullopt)
    {
        auto const text = entry ? *entry : compact_json(Json{{"item_id", item}, {"turn_id", turn}});
        run("INSERT INTO zolk_history_items(chat_id,turn_id,item_id,seq,entry) VALUES(?1,?2,?3,?4,?5)", chat, turn,
            item, seq, text);
    }

    // A turn row; the entry defaults to {"id":…,"status":"completed"}.
    void add_turn(std::string_view chat, std::string_view turn, double seq, std::optional<std::string> entry = std::nullopt)
    {
        auto const text = entry ? *entry : compact_json(Json{{"id", turn}, {"status", "completed"}});
        run("INSERT INTO zolk_history_turns(chat_id,turn_id,seq,entry) VALUES(?1,?2,?3,?4)", chat, turn, seq, text);
    }

    void add_action(std::string_view id, std::string_view chat, std::string_view status,
                    std::optional<std::string_view> turn, double updated_at)
    {
        run("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,turn_id,created_at,updated_at) "
            "VALUES(?1,?2,'turn','h',?3,?4,1,?5)",
            id, chat, status, turn, updated_at);
    }

    void add_history_chat(std::string_view chat, std::string_view thread, double filled_at, std::int64_t stale = 0,
                          std::int64_t cursor = 0)
    {
        run("INSERT INTO zolk_history_chats(chat_id,thread_id,stale,event_cursor,filled_at) VALUES(?1,?2,?3,?4,?5)",
            chat, thread, stale, cursor, filled_at);
    }

    void bind_thread(std::string_view chat, std::optional<std::string_view> thread)
    {
        run("UPDATE desktop_chats SET thread_id=?1 WHERE id=?2", thread, chat);
    }
};

// "item_id:order" per item entry, or the compact entry when it has no item_id.
inline std::vector<std::string> item_labels(std::vector<Json> const& items)
{
    std::vector<std::string> labels;
    for (auto const& item : items) {
        auto const id = json_string_member(item, "item_id");
        auto const order = item.contains("order") ? compact_json(item["order"]) : std::string("-");
        labels.push_back(id ? *id + ":" + order : compact_json(item));
    }
    return labels;
}

// The `id` of each turn entry.
inline std::vector<std::string> turn_labels(std::vector<Json> const& turns)
{
    std::vector<std::string> labels;
    for (auto const& turn : turns)
        labels.push_back(json_string_member(turn, "id").value_or(compact_json(turn)));
    return labels;
}

}  // namespace zolk::history_store::testing

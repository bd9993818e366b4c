// A signed-in harness over the fake engine beside a real app.sqlite3 in the same data folder, without a service
// around them, with small SQL helpers to arrange chats and operations: for the service operations that take the
// store and the harness as they are.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app_store/app_store.hpp"
#include "app_store/rows.hpp"
#include "foundation/clock.hpp"
#include "harness/settle_fixture.hpp"

namespace zolk::service::testing {

class StoreHarnessFixture : public harness::testing::SettleFixture {
public:
    void SetUp() override
    {
        create(harness_settings());
        auto opened =
            app_store::open_app_store(core_dir() / "app.sqlite3", app_store::AppStoreOptions{.clock = &clock});
        ASSERT_TRUE(opened.has_value()) << opened.error();
        store = std::move(*opened);
    }

    virtual harness::HarnessSettings harness_settings() const { return harness::testing::settle_settings(); }

    // Runs arranging SQL; fails the test on error.
    void exec(std::string const& sql)
    {
        auto lock = store->lock();
        ASSERT_TRUE(lock.has_value());
        auto done = lock->db().exec(sql);
        ASSERT_TRUE(done.has_value()) << sql << ": " << done.error();
    }

    // Every row of a query as JSON text, members sorted.
    std::string rows(std::string const& sql)
    {
        auto lock = store->lock();
        EXPECT_TRUE(lock.has_value());
        auto result = app_store::query_json(lock->db(), sql);
        EXPECT_TRUE(result.has_value()) << sql;
        return result ? compact_json(*result) : std::string();
    }

    // A chat in `state`, bound to `thread_id` unless that is empty.
    void add_chat(std::string const& id, std::string const& thread_id, std::string const& state = "working")
    {
        std::string const thread = thread_id.empty() ? "NULL" : "'" + thread_id + "'";
        exec("INSERT INTO desktop_chats(id,name,state,thread_id,created_at,updated_at) VALUES('" + id + "','Chat','" +
             state + "'," + thread + ",1,1)");
    }

    // An operation of the chat; `turn_id` empty leaves it unbound.
    void add_action(std::string const& id, std::string const& chat_id, std::string const& status,
                    std::string const& turn_id, int created_at = 1)
    {
        std::string const turn = turn_id.empty() ? "NULL" : "'" + turn_id + "'";
        auto const at = std::to_string(created_at);
        exec("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,turn_id,outcome,created_at,updated_at) "
             "VALUES('" + id + "','" + chat_id + "','turn','h','" + status + "'," + turn + ",NULL," + at + "," + at +
             ")");
    }

    ManualClock clock{1'700'000'000'000};
    std::shared_ptr<app_store::AppStore> store;
};

}  // namespace zolk::service::testing

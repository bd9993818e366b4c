// A real app.sqlite3 in a temporary folder with a settable clock, and small SQL helpers to arrange rows.
#pragma once

#include <string>
#include <string_view>

#include "app_store/app_store.hpp"
#include "app_store/rows.hpp"
#include "foundation/clock.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace zolk::app_store::testing {

class StoreFixture : public ::testing::Test {
public:
    StoreFixture()
    {
        auto opened = open_app_store(dir.path() / "core" / "app.sqlite3", AppStoreOptions{.clock = &clock});
        EXPECT_TRUE(opened.has_value());
        store = std::move(*opened);
    }

    // Runs arranging SQL; fails the test on error.
    void exec(std::string_view sql)
    {
        auto lock = store->lock();
        ASSERT_TRUE(lock.has_value());
        auto done = lock->db().exec(sql);
        ASSERT_TRUE(done.has_value()) << sql;
    }

    // Every row of a query as JSON text, members sorted.
    std::string rows(std::string_view sql)
    {
        auto lock = store->lock();
        EXPECT_TRUE(lock.has_value());
        auto result = query_json(lock->db(), sql);
        EXPECT_TRUE(result.has_value()) << sql;
        return result ? compact_json(*result) : std::string();
    }

    void add_chat(std::string_view id, std::string_view state = "ready", std::string_view project_id = {})
    {
        std::string sql = "INSERT INTO desktop_chats(id,name,project_id,state,created_at,updated_at) VALUES('";
        sql += id;
        sql += "','Chat',";
        sql += project_id.empty() ? std::string("NULL") : "'" + std::string(project_id) + "'";
        sql += ",'";
        sql += state;
        sql += "',1,1)";
        exec(sql);
    }

    zolk::testing::TempDir dir;
    ManualClock clock{1'700'000'000'000};
    std::shared_ptr<AppStore> store;
};

}  // namespace zolk::app_store::testing

// A real harness in a fresh data folder, with no engine running, for calling the notification handlers directly;
// and a reader of the usage database it writes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "foundation/json.hpp"
#include "harness/harness.hpp"
#include "sqlite/database.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::harness {

class NotificationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness = ZOLK_ASSERT_OK(Harness::create(HarnessOptions{
            .data_root = dir.path(),
            .codex_runtime = {dir / "codex-runtime" / "codex", std::string(64, 'a')},
            .executor = io.get_executor(),
        }));
        core_dir = harness->core_dir();
        generation = harness->operations().connection();
    }

    // Lets the usage writer finish its queue: the harness is gone afterwards.
    void drain_usage()
    {
        harness.reset();
    }

    // Every row of a query on the usage database, each row's columns as JSON values (text, integer, real, null).
    std::vector<Json> usage_rows(std::string_view sql)
    {
        std::vector<Json> rows;
        auto db = sqlite::Database::open(core_dir / "usage.sqlite3", sqlite::OpenMode::ReadOnly);
        auto statement = db ? db->prepare(sql) : std::unexpected(db.error());
        if (!statement) {
            ADD_FAILURE() << "usage database: " << statement.error();
            return rows;
        }
        for (;;) {
            auto const has_row = statement->step();
            if (!has_row || !*has_row)
                break;
            Json row = Json::array();
            for (int i = 0; i < statement->column_count(); ++i) {
                switch (statement->column_type(i)) {
                case sqlite::ColumnType::Integer: row.push_back(statement->column_int64(i)); break;
                case sqlite::ColumnType::Real: row.push_back(statement->column_double(i)); break;
                case sqlite::ColumnType::Null: row.push_back(nullptr); break;
                default: row.push_back(statement->column_text(i)); break;
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    testing::TempDir dir;
    boost::asio::io_context io;
    std::shared_ptr<Harness> harness;
    std::filesystem::path core_dir;
    engine_state::ConnectionId generation;
};

}  // namespace zolk::harness

// The hot reads of the store must be answered by their indexes: a renamed or dropped index would not fail any
// functional test, only make every timeline assembly slower.
#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace zolk::app_store {
namespace {

struct QueryPlans : testing::StoreFixture {
    std::string plan(std::string const& sql)
    {
        auto lock = store->lock();
        EXPECT_TRUE(lock.has_value());
        auto statement = lock->db().prepare("EXPLAIN QUERY PLAN " + sql);
        EXPECT_TRUE(statement.has_value()) << sql;
        std::string text;
        while (statement && *statement->step())
            text += statement->column_text(3) + "\n";
        return text;
    }
};

TEST_F(QueryPlans, TimelineReadsUseTheirIndexes)
{
    struct Case {
        std::string sql;
        std::string expected;
    };
    Case const cases[] = {
        {"SELECT COUNT(*)||':'||COALESCE(MAX(updated_at),0) FROM desktop_actions WHERE chat_id='c'",
         "COVERING INDEX desktop_actions_chat_updated"},
        {"SELECT COUNT(*)||':'||COALESCE(MAX(created_at),0) FROM desktop_messages WHERE chat_id='c'",
         "COVERING INDEX desktop_messages_chat_time"},
        {"SELECT COALESCE(MAX(seq),0) FROM desktop_activity WHERE chat_id='c'", "COVERING INDEX desktop_activity_chat"},
        {"SELECT * FROM desktop_messages WHERE chat_id='c' ORDER BY created_at,rowid", "INDEX desktop_messages_chat_time"},
        {"SELECT id,kind,status,turn_id,outcome,created_at,updated_at FROM desktop_actions WHERE chat_id='c' ORDER BY "
         "created_at DESC,rowid DESC LIMIT 10",
         "INDEX desktop_actions_chat "},
    };
    for (auto const& c : cases) {
        auto const text = plan(c.sql);
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.sql << "\n" << text;
        EXPECT_EQ(text.find("SCAN desktop_"), std::string::npos) << c.sql << "\n" << text;
    }
}

}  // namespace
}  // namespace zolk::app_store

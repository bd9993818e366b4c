#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "orchestration/decision_record.hpp"
#include "sqlite/database.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::orchestration {
namespace {

constexpr std::string_view kReadSql =
    "SELECT id,kind,chat_id,payload,state,answer,created_at,updated_at FROM zolk_decisions WHERE id=?1";

class DecisionRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = ZOLK_ASSERT_OK(sqlite::Database::open(dir / "app.sqlite3", sqlite::OpenMode::ReadWriteCreate));
        ZOLK_ASSERT_OK(db->exec("CREATE TABLE zolk_decisions(id TEXT PRIMARY KEY,kind TEXT,chat_id TEXT,"
                                "operation_id TEXT,payload TEXT,state TEXT,answer TEXT,created_at REAL,"
                                "updated_at REAL)"));
    }

    Json read(std::string_view id)
    {
        auto statement = ZOLK_ASSERT_OK(db->prepare(kReadSql));
        ZOLK_ASSERT_OK(statement.bind_all(id));
        EXPECT_TRUE(ZOLK_ASSERT_OK(statement.step()));
        return decision_record(statement);
    }

    testing::TempDir dir;
    std::optional<sqlite::Database> db;
};

TEST_F(DecisionRecordTest, ParsesTheJsonColumnsAndKeepsTheTimesAsFloatingPointNumbers)
{
    ZOLK_ASSERT_OK(db->execute("INSERT INTO zolk_decisions VALUES('d1','plan','c1','op','{\"steps\":[1]}','answered',"
                               "'\"sí\"',1700000000,1700000001.5)"));
    auto const record = read("d1");
    EXPECT_EQ(compact_json(record),
              R"({"answer":"sí","chat_id":"c1","created_at":1700000000.0,"id":"d1","kind":"plan",)"
              R"("payload":{"steps":[1]},"state":"answered","updated_at":1700000001.5})");
    EXPECT_TRUE(record["created_at"].is_number_float());
}

TEST_F(DecisionRecordTest, UnreadableJsonAndMissingAnswerBecomeNullWithoutFailing)
{
    ZOLK_ASSERT_OK(db->execute("INSERT INTO zolk_decisions VALUES('d2','choice','c1',NULL,'{not json','pending',"
                               "NULL,'soon',9e999)"));
    EXPECT_EQ(compact_json(read("d2")), R"({"answer":null,"chat_id":"c1","created_at":0.0,"id":"d2",)"
                                        R"("kind":"choice","payload":null,"state":"pending","updated_at":null})");

    ZOLK_ASSERT_OK(db->execute("INSERT INTO zolk_decisions VALUES('d3','choice','c1',NULL,'[]','answered',"
                               "'{oops',1,2)"));
    auto const record = read("d3");
    EXPECT_TRUE(record["answer"].is_null());
    EXPECT_TRUE(record["payload"].is_array());
}

}  // namespace
}  // namespace zolk::orchestration

#include <gtest/gtest.h>

#include "foundation/poisoning_mutex.hpp"
#include "sqlite/database.hpp"
#include "sqlite/transaction.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::sqlite {
namespace {

Database open_temp(testing::TempDir const& dir)
{
    auto db = Database::open(dir / "t.sqlite3", OpenMode::ReadWriteCreate);
    EXPECT_TRUE(db.has_value());
    return std::move(*db);
}

TEST(Database, TransactionRollsBackUnlessCommitted)
{
    testing::TempDir dir;
    auto db = open_temp(dir);
    ZOLK_ASSERT_OK(db.exec("CREATE TABLE t(v INTEGER)"));
    {
        auto tx = ZOLK_ASSERT_OK(Transaction::begin_immediate(db));
        ZOLK_ASSERT_OK(db.execute("INSERT INTO t VALUES(?1)", std::int64_t{1}));
        EXPECT_TRUE(db.in_transaction());
    }
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(ZOLK_ASSERT_OK(db.query_int64("SELECT COUNT(*) FROM t")), 0);
    {
        auto tx = ZOLK_ASSERT_OK(Transaction::begin_immediate(db));
        ZOLK_ASSERT_OK(db.execute("INSERT INTO t VALUES(?1)", std::int64_t{2}));
        ZOLK_ASSERT_OK(tx.commit());
    }
    EXPECT_EQ(ZOLK_ASSERT_OK(db.query_int64("SELECT SUM(v) FROM t")), 2);
}

TEST(Database, CacheKeepsAtMostSixteenStatementsAndAllowsNestedLeases)
{
    testing::TempDir dir;
    auto db = open_temp(dir);
    for (int i = 0; i < 20; ++i)
        ZOLK_ASSERT_OK(db.query_int64("SELECT " + std::to_string(i)));
    EXPECT_EQ(db.cached_statement_count(), 16u);
    // Two leases of the same text at once each get their own statement.
    auto outer = ZOLK_ASSERT_OK(db.cached("SELECT 1 UNION ALL SELECT 2"));
    ASSERT_TRUE(*outer->step());
    auto inner = ZOLK_ASSERT_OK(db.cached("SELECT 1 UNION ALL SELECT 2"));
    ASSERT_TRUE(*inner->step());
    EXPECT_EQ(outer->column_int64(0), 1);
    ASSERT_TRUE(*outer->step());
    EXPECT_EQ(outer->column_int64(0), 2);
}

TEST(Database, FailuresAreStorageErrors)
{
    testing::TempDir dir;
    auto db = open_temp(dir);
    EXPECT_TRUE(testing::is_error_code(db.exec("NOT SQL"), "storage_error"));
    EXPECT_TRUE(testing::is_error_code(Database::open(dir / "missing" / "x.sqlite3", OpenMode::ReadWriteCreate),
                                       "storage_error"));
    EXPECT_TRUE(testing::is_error_code(open_db_readonly(dir.path(), "absent.sqlite3"), "storage_error"));
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.sqlite3"));
}

TEST(Database, ReadOnlyConnectionCannotWrite)
{
    testing::TempDir dir;
    {
        auto db = open_temp(dir);
        ZOLK_ASSERT_OK(db.exec("CREATE TABLE t(v)"));
    }
    auto ro = ZOLK_ASSERT_OK(open_db_readonly(dir.path(), "t.sqlite3"));
    EXPECT_TRUE(testing::is_error_code(ro.exec("INSERT INTO t VALUES(1)"), "storage_error"));
    EXPECT_EQ(ZOLK_ASSERT_OK(ro.query_int64("SELECT COUNT(*) FROM t")), 0);
}

TEST(PoisoningMutex, ExceptionThroughAGuardPoisonsForGood)
{
    PoisoningMutex<int> mutex(0);
    {
        auto guard = mutex.lock();
        ASSERT_TRUE(guard.has_value());
        **guard = 1;
    }
    try {
        auto guard = mutex.lock();
        throw std::runtime_error("holder ended abnormally");
    } catch (std::runtime_error const&) {
    }
    EXPECT_TRUE(mutex.is_poisoned());
    EXPECT_FALSE(mutex.lock().has_value());
}

}  // namespace
}  // namespace zolk::sqlite

// A store statement never runs on one of the runtime's io threads: through async::run_blocking it runs on the
// runtime's blocking pool, and test builds abort one made on an io thread, naming the call.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "async/blocking_work.hpp"
#include "async/runtime.hpp"
#include "foundation/thread_role.hpp"
#include "sqlite/database.hpp"
#include "sqlite/transaction.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::sqlite {
namespace {

namespace asio = boost::asio;

constexpr auto kGenerousWait = std::chrono::seconds(20);

Database open_counted(testing::TempDir const& dir)
{
    auto db = ZOLK_ASSERT_OK(Database::open(dir / "t.sqlite3", OpenMode::ReadWriteCreate));
    ZOLK_ASSERT_OK(db.exec("CREATE TABLE t(v INTEGER)"));
    ZOLK_ASSERT_OK(db.execute("INSERT INTO t VALUES(?1)", std::int64_t{7}));
    return db;
}

std::unique_ptr<async::Runtime> one_of_each()
{
    return must(async::Runtime::start({.io_threads = 1, .blocking_threads = 1}), "runtime");
}

TEST(StoreOffIoThreads, AStatementRunThroughTheBlockingHelperRunsOnThePoolAndAnswersOnTheIoThread)
{
    testing::TempDir dir;
    auto db = open_counted(dir);
    auto runtime = one_of_each();
    struct Seen {
        ThreadRole before, during, after;
        Result<std::optional<std::int64_t>> sum;
    };
    auto seen = asio::co_spawn(
        runtime->executor(),
        [&]() -> asio::awaitable<Seen> {
            Seen seen{.before = thread_role(), .during = {}, .after = {}, .sum = {}};
            seen.sum = co_await async::run_blocking([&] {
                seen.during = thread_role();
                return db.query_int64("SELECT SUM(v) FROM t");
            });
            seen.after = thread_role();
            co_return seen;
        },
        asio::use_future);
    ASSERT_EQ(seen.wait_for(kGenerousWait), std::future_status::ready);
    auto got = seen.get();
    EXPECT_EQ(got.before, ThreadRole::io);
    EXPECT_EQ(got.during, ThreadRole::unmarked);
    EXPECT_EQ(got.after, ThreadRole::io);
    EXPECT_EQ(ZOLK_ASSERT_OK(got.sum), 7);
}

TEST(StoreOffIoThreads, OffTheRuntimesIoThreadsTheHelperRunsTheWorkInline)
{
    // A test's own thread running an io_context by itself is no io thread of a runtime: the work runs there.
    testing::TempDir dir;
    auto db = open_counted(dir);
    asio::io_context io;
    auto sum = asio::co_spawn(
        io,
        [&]() -> asio::awaitable<Result<std::optional<std::int64_t>>> {
            std::thread::id ran_on;
            auto sum = co_await async::run_blocking([&] {
                ran_on = std::this_thread::get_id();
                return db.query_int64("SELECT SUM(v) FROM t");
            });
            EXPECT_EQ(ran_on, std::this_thread::get_id());
            co_return sum;
        },
        asio::use_future);
    io.run();
    EXPECT_EQ(thread_role(), ThreadRole::unmarked);
    EXPECT_EQ(ZOLK_ASSERT_OK(sum.get()), 7);
}

#if defined(ZOLK_CHECKED_BUILD)

struct IoThreadCase {
    char const* name;
    std::function<void(Database&)> call;
    char const* named;  // what the abort says
};

TEST(StoreOffIoThreadsDeathTest, AStoreCallOnAnIoThreadAbortsNamingTheCall)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    IoThreadCase const cases[] = {
        {"a statement's step", [](Database& db) { (void)db.query_int64("SELECT SUM(v) FROM t"); },
         "blocking call on an io thread: sqlite step SELECT SUM\\(v\\) FROM t"},
        {"a transaction's begin", [](Database& db) { (void)Transaction::begin_immediate(db); },
         "blocking call on an io thread: sqlite exec BEGIN IMMEDIATE"},
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_DEATH(
            {
                testing::TempDir dir;
                auto db = open_counted(dir);
                auto runtime = one_of_each();
                auto done = asio::co_spawn(
                    runtime->executor(), [&]() -> asio::awaitable<void> { each.call(db); co_return; },
                    asio::use_future);
                (void)done.wait_for(kGenerousWait);
            },
            each.named);
    }
}

#endif

}  // namespace
}  // namespace zolk::sqlite

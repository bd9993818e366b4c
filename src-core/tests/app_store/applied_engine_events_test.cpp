#include "app_store/applied_engine_events.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "app_store/app_store.hpp"
#include "sqlite/transaction.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::app_store {
namespace {

using Events = std::unordered_set<std::uint64_t>;

struct Fixture {
    testing::TempDir dir;
    std::shared_ptr<AppStore> store = must(open_app_store(dir / "app.sqlite3"), "open store");

    Fixture()
    {
        auto lock = must(store->lock(), "lock");
        must(lock->exec("INSERT INTO desktop_chats(id,name,created_at,updated_at) VALUES('chat-a','a',1,1),"
                        "('chat-b','b',1,1)"),
             "chats");
    }
    // As the engine-event sync does: the held connection inside a transaction of the caller's.
    Result<void> record(std::uint64_t event, std::string_view chat)
    {
        auto lock = must(store->lock(), "lock");
        auto tx = must(sqlite::Transaction::begin_immediate(lock.db()), "begin");
        ZOLK_TRY(record_applied_engine_event(lock.db(), event, chat));
        return tx.commit();
    }
};

TEST(AppliedEngineEvents, AnEmptyLedgerAnswersZeroAndNothing)
{
    Fixture f;
    EXPECT_EQ(ZOLK_ASSERT_OK(max_applied_engine_event(*f.store)), 0u);
    EXPECT_TRUE(ZOLK_ASSERT_OK(applied_engine_events_since(*f.store, 0)).empty());
}

TEST(AppliedEngineEvents, AnEventIsCreditedToOneChatOnly)
{
    Fixture f;
    ZOLK_ASSERT_OK(f.record(42, "chat-a"));
    ZOLK_ASSERT_OK(f.record(42, "chat-a"));
    EXPECT_TRUE(testing::is_error(f.record(42, "chat-b"), "state_conflict", 409,
                                  "El evento ya está acreditado a otro chat."));
    EXPECT_TRUE(testing::is_error(f.record(43, "missing"), "not_found", 404, "Este chat no existe."));
    EXPECT_TRUE(testing::is_error(f.record(std::uint64_t{1} << 63, "chat-a"), "invalid_input", 400,
                                  "La identidad del evento no es válida."));
    std::uint64_t const largest = std::numeric_limits<std::int64_t>::max();
    ZOLK_ASSERT_OK(f.record(largest, "chat-b"));
    ZOLK_ASSERT_OK(f.record(7, "chat-b"));

    EXPECT_EQ(ZOLK_ASSERT_OK(max_applied_engine_event(*f.store)), largest);
    EXPECT_EQ(ZOLK_ASSERT_OK(applied_engine_events_since(*f.store, -5)), (Events{7, 42, largest}));
    EXPECT_EQ(ZOLK_ASSERT_OK(applied_engine_events_since(*f.store, 42)), (Events{42, largest}));
    EXPECT_EQ(ZOLK_ASSERT_OK(applied_engine_events_since(*f.store, 43)), (Events{largest}));
    auto lock = ZOLK_ASSERT_OK(f.store->lock());
    EXPECT_EQ(*ZOLK_ASSERT_OK(lock->query_text("SELECT chat_id FROM desktop_applied_engine_events WHERE id=42")),
              "chat-a");
}

TEST(AppliedEngineEvents, NegativeStoredNumbersNeverSurface)
{
    Fixture f;
    {
        auto lock = ZOLK_ASSERT_OK(f.store->lock());
        ZOLK_ASSERT_OK(lock->exec("INSERT INTO desktop_applied_engine_events(id,chat_id) VALUES(-3,'chat-a')"));
    }
    EXPECT_EQ(ZOLK_ASSERT_OK(max_applied_engine_event(*f.store)), 0u);
    EXPECT_TRUE(ZOLK_ASSERT_OK(applied_engine_events_since(*f.store, -10)).empty());
}

}  // namespace
}  // namespace zolk::app_store

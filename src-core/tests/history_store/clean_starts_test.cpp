#include "history_store/clean_starts.hpp"

#include <gtest/gtest.h>

#include "history_fixture.hpp"
#include "history_store/thread_bindings.hpp"

namespace zolk::history_store {
namespace {

struct CleanStarts : testing::HistoryFixture {};

TEST_F(CleanStarts, RequestDetachesTheChatForgetsOnlyThatEnginesThreadAndRenewsItsTime)
{
    add_chat("a");
    add_chat("b");
    bind_thread("a", "T1");
    bind_thread("b", "B1");
    ZOLK_ASSERT_OK(save_engine_thread(*store, "a", "codex", "T1"));
    ZOLK_ASSERT_OK(save_engine_thread(*store, "a", "claude", "T2"));
    ZOLK_ASSERT_OK(save_engine_thread(*store, "b", "codex", "B1"));

    ZOLK_ASSERT_OK(request_clean_start(*store, "a", "codex"));
    EXPECT_EQ(rows("SELECT id,thread_id FROM desktop_chats ORDER BY id"),
              R"([{"id":"a","thread_id":null},{"id":"b","thread_id":"B1"}])");
    EXPECT_EQ(rows("SELECT chat_id,engine FROM zolk_engine_threads ORDER BY 1,2"),
              R"([{"chat_id":"a","engine":"claude"},{"chat_id":"b","engine":"codex"}])");
    EXPECT_EQ(rows("SELECT * FROM zolk_clean_starts"), R"([{"chat_id":"a","requested_at":1700000000.0}])");
    EXPECT_TRUE(ZOLK_ASSERT_OK(has_clean_start(*store, "a")));
    EXPECT_FALSE(ZOLK_ASSERT_OK(has_clean_start(*store, "b")));

    clock.advance_ms(2500);
    ZOLK_ASSERT_OK(request_clean_start(*store, "a", "codex"));
    EXPECT_EQ(rows("SELECT * FROM zolk_clean_starts"), R"([{"chat_id":"a","requested_at":1700000002.5}])");

    ZOLK_ASSERT_OK(clear_clean_start(*store, "a"));
    EXPECT_FALSE(ZOLK_ASSERT_OK(has_clean_start(*store, "a")));
    ZOLK_ASSERT_OK(clear_clean_start(*store, "a"));
}

TEST_F(CleanStarts, RequestForAChatWithoutARowIsStillRecorded)
{
    ZOLK_ASSERT_OK(request_clean_start(*store, "ghost", "claude"));
    EXPECT_TRUE(ZOLK_ASSERT_OK(has_clean_start(*store, "ghost")));
}

}  // namespace
}  // namespace zolk::history_store

#include "history_store/thread_bindings.hpp"

#include <gtest/gtest.h>

#include "history_fixture.hpp"

namespace zolk::history_store {
namespace {

using zolk::testing::is_error;

struct ThreadBindings : testing::HistoryFixture {
    // chat id -> bound thread (or "-"), every chat.
    std::string bound() { return rows("SELECT id,thread_id FROM desktop_chats ORDER BY id"); }
    std::string stored() { return rows("SELECT chat_id,engine,thread_id FROM zolk_engine_threads ORDER BY 1,2"); }
};

TEST_F(ThreadBindings, ChatThreadIsNoneWhenUnboundAndTheChatMustExist)
{
    add_chat("a");
    EXPECT_FALSE(ZOLK_ASSERT_OK(read_chat_thread_id(*store, "a")));
    bind_thread("a", "T1");
    EXPECT_EQ(ZOLK_ASSERT_OK(read_chat_thread_id(*store, "a")), std::optional<std::string>("T1"));
    EXPECT_TRUE(is_error(read_chat_thread_id(*store, "missing"), "not_found", 404, "Este chat no existe."));
}

TEST_F(ThreadBindings, SavingAgainReplacesTheEnginesThread)
{
    ZOLK_ASSERT_OK(save_engine_thread(*store, "a", "codex", "T1"));
    ZOLK_ASSERT_OK(save_engine_thread(*store, "a", "codex", "T2"));
    ZOLK_ASSERT_OK(save_engine_thread(*store, "a", "claude", "T3"));
    EXPECT_EQ(stored(), R"([{"chat_id":"a","engine":"claude","thread_id":"T3"},)"
                        R"({"chat_id":"a","engine":"codex","thread_id":"T2"}])");
}

TEST_F(ThreadBindings, EngineSwitchRebindsEachChatToItsThreadForThatEngine)
{
    add_chat("a");  // bound, thread stored for codex
    add_chat("b");  // bound before threads were kept per engine
    add_chat("c");  // never bound
    bind_thread("a", "T1");
    bind_thread("b", "T2");
    ZOLK_ASSERT_OK(save_engine_thread(*store, "a", "codex", "T1"));

    // Everyone already holds its codex thread; b's thread is now kept under codex.
    EXPECT_EQ(ZOLK_ASSERT_OK(switch_chat_threads_to_engine(*store, "codex")), 0u);
    EXPECT_EQ(stored(), R"([{"chat_id":"a","engine":"codex","thread_id":"T1"},)"
                        R"({"chat_id":"b","engine":"codex","thread_id":"T2"}])");

    // No claude thread stored: a and b hold none until their next turn binds one.
    EXPECT_EQ(ZOLK_ASSERT_OK(switch_chat_threads_to_engine(*store, "claude")), 2u);
    EXPECT_EQ(bound(), R"([{"id":"a","thread_id":null},{"id":"b","thread_id":null},{"id":"c","thread_id":null}])");
    EXPECT_EQ(ZOLK_ASSERT_OK(switch_chat_threads_to_engine(*store, "claude")), 0u);

    // A claude turn binds a; coming back to codex restores the codex threads.
    bind_thread("a", "T3");
    ZOLK_ASSERT_OK(save_engine_thread(*store, "a", "claude", "T3"));
    EXPECT_EQ(ZOLK_ASSERT_OK(switch_chat_threads_to_engine(*store, "codex")), 2u);
    EXPECT_EQ(bound(), R"([{"id":"a","thread_id":"T1"},{"id":"b","thread_id":"T2"},{"id":"c","thread_id":null}])");
    EXPECT_EQ(ZOLK_ASSERT_OK(switch_chat_threads_to_engine(*store, "claude")), 2u);
    EXPECT_EQ(bound(), R"([{"id":"a","thread_id":"T3"},{"id":"b","thread_id":null},{"id":"c","thread_id":null}])");
}

TEST_F(ThreadBindings, EngineSwitchThatWouldShareAThreadChangesNothing)
{
    add_chat("a");
    add_chat("b");
    add_chat("d");  // would get its thread backfilled
    bind_thread("a", "X");
    bind_thread("b", "Y");
    bind_thread("d", "Z");
    ZOLK_ASSERT_OK(save_engine_thread(*store, "a", "codex", "X"));
    ZOLK_ASSERT_OK(save_engine_thread(*store, "a", "claude", "X"));
    ZOLK_ASSERT_OK(save_engine_thread(*store, "b", "codex", "Y"));
    ZOLK_ASSERT_OK(save_engine_thread(*store, "b", "claude", "X"));
    auto const bound_before = bound();
    auto const stored_before = stored();

    EXPECT_TRUE(is_error(switch_chat_threads_to_engine(*store, "claude"), "storage_error", 500,
                         "No se pudo guardar. Conserva el borrador y consulta el estado antes de repetir."));
    EXPECT_EQ(bound(), bound_before);
    EXPECT_EQ(stored(), stored_before);
    // The failed switch left no transaction open behind it.
    EXPECT_EQ(ZOLK_ASSERT_OK(switch_chat_threads_to_engine(*store, "codex")), 0u);
}

TEST_F(ThreadBindings, ThreadsHeldEarlierStillFindTheChatButNotAsItsCurrentOne)
{
    add_chat("a");
    add_chat("b");
    bind_thread("a", "T1");
    bind_thread("b", "B1");
    ZOLK_ASSERT_OK(save_engine_thread(*store, "a", "codex", "T1"));
    ZOLK_ASSERT_OK(save_engine_thread(*store, "a", "claude", "T2"));
    add_history_chat("a", "T0", 1);
    // Only a moves: b's thread gets kept under claude.
    EXPECT_EQ(ZOLK_ASSERT_OK(switch_chat_threads_to_engine(*store, "claude")), 1u);

    using Found = std::optional<std::string>;
    EXPECT_EQ(ZOLK_ASSERT_OK(find_current_chat_by_thread(*store, "T2")), Found("a"));
    EXPECT_EQ(ZOLK_ASSERT_OK(find_current_chat_by_thread(*store, "T1")), Found());
    EXPECT_EQ(ZOLK_ASSERT_OK(find_current_chat_by_thread(*store, "T0")), Found());
    EXPECT_EQ(ZOLK_ASSERT_OK(find_chat_by_thread(*store, "T1")), Found("a"));
    EXPECT_EQ(ZOLK_ASSERT_OK(find_chat_by_thread(*store, "T0")), Found("a"));
    EXPECT_EQ(ZOLK_ASSERT_OK(find_chat_by_thread(*store, "T2")), Found("a"));
    EXPECT_EQ(ZOLK_ASSERT_OK(find_chat_by_thread(*store, "B1")), Found("b"));
    EXPECT_EQ(ZOLK_ASSERT_OK(find_chat_by_thread(*store, "unknown")), Found());

    // T2 is both bound and stored for claude: listed once.
    auto threads = ZOLK_ASSERT_OK(list_chat_threads(*store, "a"));
    std::sort(threads.begin(), threads.end());
    EXPECT_EQ(threads, (std::vector<std::string>{"T0", "T1", "T2"}));
    EXPECT_TRUE(ZOLK_ASSERT_OK(list_chat_threads(*store, "nobody")).empty());
}

}  // namespace
}  // namespace zolk::history_store

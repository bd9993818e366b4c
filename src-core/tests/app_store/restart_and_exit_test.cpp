#include <gtest/gtest.h>

#include "app_store/exit_closing.hpp"
#include "app_store/restart_settlement.hpp"
#include "store_fixture.hpp"

namespace zolk::app_store {
namespace {

// Operations left in flight by a previous run: the fixture writes them, then reopens the store as a restart.
struct RestartSettlement : testing::StoreFixture {
    void restart()
    {
        store.reset();
        store = ZOLK_ASSERT_OK(open_app_store(dir.path() / "core" / "app.sqlite3", AppStoreOptions{.clock = &clock}));
    }
};

TEST_F(RestartSettlement, CutsInFlightOperationsOnceAndLeavesSettledOnes)
{
    add_chat("c", "working");
    add_chat("p", "paused");
    exec("INSERT INTO desktop_actions VALUES('run','c','turn','h','running','t1',NULL,1,1);"
         "INSERT INTO desktop_actions VALUES('wait','c','turn','h','approval_required','t0',NULL,0,0);"
         "INSERT INTO desktop_actions VALUES('prep','p','turn','h','prepared',NULL,NULL,1,1);"
         "INSERT INTO desktop_actions VALUES('done','p','turn','h','completed','t2',NULL,0,0)");
    restart();
    EXPECT_TRUE(is_operation_interrupted(*store, "run"));
    EXPECT_TRUE(is_operation_interrupted(*store, "prep"));
    EXPECT_EQ(unsettled_count(*store), 2u);

    EXPECT_TRUE(ZOLK_ASSERT_OK(interrupt_action(*store, "run")));
    EXPECT_FALSE(ZOLK_ASSERT_OK(interrupt_action(*store, "run")));
    EXPECT_FALSE(is_operation_interrupted(*store, "run"));
    EXPECT_EQ(rows("SELECT status,outcome FROM desktop_actions WHERE id='run'"),
              R"([{"outcome":"{\"cut_by_restart\":true}","status":"interrupted"}])");
    // The other operation of the chat still waits for approval, so the chat shows that.
    EXPECT_EQ(rows("SELECT state FROM desktop_chats WHERE id='c'"), R"([{"state":"approval_required"}])");
    EXPECT_EQ(rows("SELECT kind,text,turn_id,provenance FROM desktop_activity"),
              R"([{"kind":"turn_cut","provenance":"{\"source\":\"Zolk\"}","text":"El turno se cortó (Zolk o el PC se )"
              R"(reiniciaron); el trabajo en disco se conserva","turn_id":"t1"}])");

    // Cutting the paused chat's operation keeps it paused; a completed one is only dropped from the list.
    EXPECT_TRUE(ZOLK_ASSERT_OK(interrupt_action(*store, "prep")));
    EXPECT_EQ(rows("SELECT state FROM desktop_chats WHERE id='p'"), R"([{"state":"paused"}])");
    EXPECT_FALSE(ZOLK_ASSERT_OK(interrupt_action(*store, "done")));
    EXPECT_FALSE(ZOLK_ASSERT_OK(interrupt_action(*store, "missing")));
    EXPECT_EQ(unsettled_count(*store), 0u);
}

TEST_F(RestartSettlement, ExitClosesOpenOperationsButKeepsARecordedContradiction)
{
    add_chat("a", "working");
    add_chat("p", "paused");
    add_chat("stuck", "stopping");
    add_chat("k", "uncertain");
    exec("INSERT INTO desktop_actions VALUES('a1','a','turn','h','running','t1',NULL,1,1);"
         "INSERT INTO desktop_actions VALUES('a2','a','turn','h','prepared',NULL,NULL,2,2);"
         "INSERT INTO desktop_actions VALUES('p1','p','turn','h','sent',NULL,NULL,1,1);"
         "INSERT INTO desktop_actions VALUES('a0','a','turn','h','completed','t0',NULL,0,0);"
         "INSERT INTO desktop_actions VALUES('k1','k','turn','h','uncertain','t5',"
         "'{\"incoming\":\"completed\",\"prior\":\"failed\",\"terminal_conflict\":true,\"turn_id\":\"t5\"}',1,1)");
    clock.set_unix_ms(1'800'000'000'000);
    EXPECT_EQ(ZOLK_ASSERT_OK(close_open_operations(*store)), 3u);

    EXPECT_EQ(rows("SELECT id,status,outcome FROM desktop_actions WHERE id IN ('a0','a1','a2','p1') ORDER BY id"),
              R"([{"id":"a0","outcome":null,"status":"completed"},)"
              R"({"id":"a1","outcome":"{\"closed_by_person\":true}","status":"interrupted"},)"
              R"({"id":"a2","outcome":"{\"closed_by_person\":true}","status":"interrupted"},)"
              R"({"id":"p1","outcome":"{\"closed_by_person\":true}","status":"interrupted"}])");
    EXPECT_EQ(rows("SELECT status,outcome FROM desktop_actions WHERE id='k1'"),
              R"([{"outcome":"{\"incoming\":\"completed\",\"prior\":\"failed\",\"terminal_conflict\":true,)"
              R"(\"turn_id\":\"t5\"}","status":"uncertain"}])");
    EXPECT_EQ(rows("SELECT id,state FROM desktop_chats ORDER BY id"),
              R"([{"id":"a","state":"ready"},{"id":"k","state":"uncertain"},{"id":"p","state":"paused"},)"
              R"({"id":"stuck","state":"ready"}])");
    EXPECT_EQ(rows("SELECT chat_id,turn_id,text,created_at FROM desktop_activity WHERE kind='turn_closed' ORDER BY seq"),
              R"([{"chat_id":"a","created_at":1800000000.0,"text":"Cerraste Zolk; el turno quedó interrumpido y el )"
              R"(trabajo en disco se conserva","turn_id":"t1"},{"chat_id":"a","created_at":1800000000.0,"text":)"
              R"("Cerraste Zolk; el turno quedó interrumpido y el trabajo en disco se conserva","turn_id":null},)"
              R"({"chat_id":"p","created_at":1800000000.0,"text":"Cerraste Zolk; el turno quedó interrumpido y el )"
              R"(trabajo en disco se conserva","turn_id":null}])");

    // Nothing left open: the next start finds nothing to mark.
    EXPECT_EQ(ZOLK_ASSERT_OK(close_open_operations(*store)), 0u);
    restart();
    EXPECT_EQ(unsettled_count(*store), 0u);
}

TEST_F(RestartSettlement, ExitIsAllOrNothing)
{
    add_chat("a", "working");
    exec("INSERT INTO desktop_actions VALUES('a1','a','turn','h','running','t1',NULL,1,1);"
         "INSERT INTO desktop_actions VALUES('a2','a','turn','h','running','t2',NULL,2,2);"
         "CREATE TRIGGER refuse BEFORE INSERT ON desktop_activity WHEN NEW.turn_id='t2' "
         "BEGIN SELECT RAISE(ABORT,'refused'); END");
    EXPECT_TRUE(zolk::testing::is_error_code(close_open_operations(*store), "storage_error"));
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM desktop_actions WHERE status='running'"), R"([{"n":2}])");
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM desktop_activity"), R"([{"n":0}])");
}

}  // namespace
}  // namespace zolk::app_store

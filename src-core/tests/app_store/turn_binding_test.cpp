#include <gtest/gtest.h>

#include "app_store/chat_activity.hpp"
#include "app_store/turn_binding.hpp"
#include "store_fixture.hpp"

namespace zolk::app_store {
namespace {

using zolk::testing::is_error;

struct TurnBinding : testing::StoreFixture {};

TEST_F(TurnBinding, ChatThreadAndFolderBindOnce)
{
    add_chat("c");
    add_chat("d");
    ZOLK_ASSERT_OK(bind_chat_thread(*store, "c", "thread-1"));
    clock.advance_ms(1000);
    ZOLK_ASSERT_OK(bind_chat_thread(*store, "c", "thread-1"));
    EXPECT_EQ(rows("SELECT thread_id,updated_at FROM desktop_chats WHERE id='c'"),
              R"([{"thread_id":"thread-1","updated_at":1700000001.0}])");
    EXPECT_TRUE(is_error(bind_chat_thread(*store, "c", "thread-2"), "state_conflict", 409,
                         "Este chat ya tiene otro hilo; no se sustituirá."));
    EXPECT_TRUE(is_error(bind_chat_thread(*store, "d", "thread-1"), "storage_error", 500,
                         "No se pudo guardar. Conserva el borrador y consulta el estado antes de repetir."));
    EXPECT_TRUE(is_error(bind_chat_thread(*store, "x", "thread-3"), "not_found", 404, "Este chat no existe."));

    ZOLK_ASSERT_OK(bind_chat_folder(*store, "c", "/home/ana/proyecto"));
    ZOLK_ASSERT_OK(bind_chat_folder(*store, "c", "/home/ana/proyecto"));
    EXPECT_TRUE(is_error(bind_chat_folder(*store, "c", "/home/ana/otro"), "state_conflict", 409,
                         "El chat conserva otra carpeta; su vínculo no se sustituirá."));
}

TEST_F(TurnBinding, IdentitiesAndFoldersAreCheckedBeforeTheStore)
{
    add_chat("c");
    for (auto const& bad : {std::string(151, 't'), std::string("a\nb"), std::string()})
        EXPECT_TRUE(is_error(bind_chat_thread(*store, "c", bad), "invalid_input", 400,
                             "El motor no confirmó la identidad del hilo."));
    ZOLK_EXPECT_OK(bind_chat_thread(*store, "c", std::string(150, 't')));
    std::vector<std::string> const bad_folders{"carpeta", "", "./x", "/a/../b", "/a//b", "/a/", "/a/./b", "/a\tb",
                                               std::string("/a") + "\xff", "/" + std::string(4000, 'a')};
    for (auto const& bad : bad_folders)
        EXPECT_TRUE(is_error(bind_chat_folder(*store, "c", bad), "invalid_input", 400, "La carpeta del chat no es válida."))
            << bad;
    EXPECT_EQ(rows("SELECT cwd FROM desktop_chats"), R"([{"cwd":null}])");
}

TEST_F(TurnBinding, OperationTurnBindsOnceWithThePersonsMessage)
{
    add_chat("c");
    exec("INSERT INTO desktop_actions VALUES('op','c','turn','h','sent',NULL,NULL,1,1);"
         "INSERT INTO desktop_messages VALUES('op','c','user','hola',NULL,NULL,'user',1);"
         "INSERT INTO desktop_actions VALUES('done','c','turn','h','completed',NULL,NULL,1,1);"
         "INSERT INTO desktop_actions VALUES('other','c','turn','h','sent','t2',NULL,1,1)");
    ZOLK_ASSERT_OK(bind_action_turn(*store, "op", "t1"));
    EXPECT_EQ(rows("SELECT turn_id FROM desktop_messages"), R"([{"turn_id":"t1"}])");
    // The same turn again passes, also once the operation has finished.
    exec("UPDATE desktop_actions SET status='completed' WHERE id='op'");
    ZOLK_ASSERT_OK(bind_action_turn(*store, "op", "t1"));
    EXPECT_TRUE(is_error(bind_action_turn(*store, "op", "t3"), "state_conflict", 409,
                         "La operación ya pertenece a un turno distinto."));
    EXPECT_TRUE(is_error(bind_action_turn(*store, "done", "t4"), "state_conflict", 409,
                         "Un estado terminal no admite un vínculo nuevo implícito."));
    EXPECT_TRUE(is_error(bind_action_turn(*store, "op2", "t4"), "not_found", 404, "Esta operación no existe."));
    exec("INSERT INTO desktop_actions VALUES('op3','c','turn','h','sent',NULL,NULL,1,1)");
    EXPECT_TRUE(is_error(bind_action_turn(*store, "op3", "t2"), "state_conflict", 409,
                         "Ese turno ya pertenece a otra operación."));
    EXPECT_TRUE(is_error(bind_action_turn(*store, "op3", "t\x01"), "invalid_input", 400,
                         "El motor no confirmó un identificador válido."));
}

}  // namespace
}  // namespace zolk::app_store

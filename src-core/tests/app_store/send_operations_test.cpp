#include <gtest/gtest.h>

#include "app_store/send_operations.hpp"
#include "foundation/sha256.hpp"
#include "store_fixture.hpp"

namespace zolk::app_store {
namespace {

using zolk::testing::is_error;

constexpr std::string_view kOp = "6f1c1b8e-3c7a-4b8e-9a3e-2b9d1f0c5a11";
constexpr std::string_view kOp2 = "7a2d2c9f-4d8b-4c9f-8b4f-3c0e2a1d6b22";

struct SendOperations : testing::StoreFixture {
    SendOperations() { add_chat("chat"); }
};

TEST_F(SendOperations, RecordsOperationMessageAndWorkingChatOnce)
{
    auto first = ZOLK_ASSERT_OK(prepare_user_send(*store, "chat", "hola ", kOp));
    EXPECT_TRUE(first.created);
    EXPECT_EQ(first.operation["status"], "prepared");
    EXPECT_EQ(first.operation["kind"], "turn");
    EXPECT_EQ(first.operation["payload_hash"], sha256_hex("hola "));
    EXPECT_NE(first.operation["payload_hash"], sha256_hex("hola"));
    EXPECT_EQ(rows("SELECT id,body,role,origin,created_at FROM desktop_messages"),
              R"([{"body":"hola ","created_at":1700000000.0,"id":")" + std::string(kOp) +
                  R"(","origin":"user","role":"user"}])");
    EXPECT_EQ(rows("SELECT state,updated_at FROM desktop_chats"), R"([{"state":"working","updated_at":1700000000.0}])");

    // The same send again, while the chat is now working: the stored row, nothing written.
    clock.advance_ms(5000);
    auto repeat = ZOLK_ASSERT_OK(prepare_user_send(*store, "chat", "hola ", kOp));
    EXPECT_FALSE(repeat.created);
    EXPECT_TRUE(json_strict_equal(repeat.operation, first.operation));
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM desktop_messages"), R"([{"n":1}])");

    EXPECT_TRUE(is_error(prepare_user_send(*store, "chat", "otro", kOp), "state_conflict", 409,
                         "La identidad de envío ya corresponde a otro mensaje."));
}

TEST_F(SendOperations, RefusalsWriteNothing)
{
    std::string const long_body(12'001, 'a');
    std::string max_body;
    for (int i = 0; i < 12'000; ++i)
        max_body += "é";
    std::string const upper_hash = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

    EXPECT_TRUE(is_error(prepare_user_send(*store, "chat", " \n\t ", kOp), "invalid_input", 400,
                         "Escribe un mensaje de hasta 12,000 caracteres."));
    EXPECT_TRUE(is_error(prepare_user_send(*store, "chat", long_body, kOp), "invalid_input", 400,
                         "Escribe un mensaje de hasta 12,000 caracteres."));
    EXPECT_TRUE(is_error(prepare_user_send(*store, "chat", "hola", "not-a-uuid"), "invalid_input", 400,
                         "La identidad de la acción no es válida."));
    EXPECT_TRUE(is_error(prepare_send_operation(*store, "chat", "x", kOp, upper_hash), "invalid_input", 400,
                         "El mensaje o su huella de entrada no es válido."));
    EXPECT_TRUE(is_error(prepare_user_send(*store, "missing", "hola", kOp), "not_found", 404, "Este chat no existe."));
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM desktop_actions"), R"([{"n":0}])");

    // 12,000 two-byte characters are within the limit; an empty body passes with a caller's fingerprint.
    ZOLK_EXPECT_OK(prepare_user_send(*store, "chat", max_body, kOp));
    add_chat("other");
    ZOLK_EXPECT_OK(prepare_send_operation(*store, "other", "", kOp2, sha256_hex("")));
}

TEST_F(SendOperations, ChatStateDecidesWhetherASendIsAccepted)
{
    struct Case {
        std::string_view state;
        bool accepted;
    };
    Case const cases[] = {{"ready", true},    {"error", true},    {"paused", false},           {"working", false},
                          {"stopping", false}, {"uncertain", false}, {"approval_required", false}};
    int n = 0;
    for (auto const& c : cases) {
        std::string const chat = "c" + std::to_string(n);
        add_chat(chat, c.state);
        auto const op = "00000000-0000-4000-8000-00000000000" + std::to_string(n++);
        auto result = prepare_user_send(*store, chat, "hola", op);
        if (c.accepted)
            EXPECT_TRUE(result.has_value()) << c.state;
        else
            EXPECT_TRUE(is_error(result, "state_conflict", 409,
                                 "Comprueba el estado anterior antes de enviar; el borrador se conserva."))
                << c.state;
    }
}

TEST_F(SendOperations, PausedProjectRefusesSendsAndNotices)
{
    exec("INSERT INTO projects(id,name,engine,paused_by_human,objective_revision) VALUES('p','P','codex',1,1);"
         "INSERT INTO objectives(project_id,revision,text) VALUES('p',1,'x')");
    add_chat("in-project", "ready", "p");
    EXPECT_TRUE(is_error(prepare_user_send(*store, "in-project", "hola", kOp), "state_conflict", 409,
                         "El proyecto está pausado por ti."));
    EXPECT_TRUE(is_error(record_callback_operation(*store, "in-project", kOp, "h"), "state_conflict", 409,
                         "El proyecto está pausado."));
}

TEST_F(SendOperations, CallbackNoticeWaitsForABusyChatAndRefusesAStoredId)
{
    ZOLK_ASSERT_OK(record_callback_operation(*store, "chat", kOp, "any fingerprint"));
    EXPECT_EQ(rows("SELECT kind,status,payload_hash FROM desktop_actions"),
              R"([{"kind":"subagent_callback","payload_hash":"any fingerprint","status":"prepared"}])");
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM desktop_messages"), R"([{"n":0}])");
    EXPECT_TRUE(is_error(record_callback_operation(*store, "chat", kOp, "h"), "state_conflict", 409,
                         "El chat sigue ocupado; el aviso permanece en cola."));
    exec("UPDATE desktop_chats SET state='ready'");
    EXPECT_TRUE(is_error(record_callback_operation(*store, "chat", kOp, "h"), "storage_error", 500,
                         "No se pudo guardar. Conserva el borrador y consulta el estado antes de repetir."));
    EXPECT_EQ(rows("SELECT state FROM desktop_chats"), R"([{"state":"ready"}])");
}

}  // namespace
}  // namespace zolk::app_store

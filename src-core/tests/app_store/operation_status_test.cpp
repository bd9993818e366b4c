#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app_store/operation_status.hpp"
#include "sqlite/transaction.hpp"
#include "store_fixture.hpp"

namespace zolk::app_store {
namespace {

using zolk::testing::is_error;

struct OperationStatus : testing::StoreFixture {
    // An operation of `chat` created at `created` seconds, with an optional bound turn.
    void add_operation(std::string_view id, std::string_view chat, std::string_view status,
                       std::string_view turn = {}, int created = 1)
    {
        exec("INSERT INTO desktop_actions VALUES('" + std::string(id) + "','" + std::string(chat) + "','turn','h','" +
             std::string(status) + "'," + (turn.empty() ? std::string("NULL") : "'" + std::string(turn) + "'") +
             ",NULL," + std::to_string(created) + "," + std::to_string(created) + ")");
    }
    std::string status_of(std::string_view id)
    {
        return rows("SELECT status FROM desktop_actions WHERE id='" + std::string(id) + "'");
    }
    std::string state_of(std::string_view chat)
    {
        return rows("SELECT state FROM desktop_chats WHERE id='" + std::string(chat) + "'");
    }
};

TEST_F(OperationStatus, NewestOperationCarriesItsChatAlong)
{
    add_chat("c", "working");
    add_operation("old", "c", "running", "t-old", 1);
    add_operation("new", "c", "sent", "t-new", 2);
    struct Step {
        std::string_view status;
        std::string_view state;
    };
    for (auto const& [status, state] : {Step{"running", "working"}, Step{"stopping", "stopping"},
                                        Step{"approval_required", "approval_required"}, Step{"sent", "working"},
                                        Step{"uncertain", "uncertain"}, Step{"failed", "error"}}) {
        ZOLK_ASSERT_OK(set_action_status(*store, "new", status, "t-new"));
        EXPECT_EQ(state_of("c"), R"([{"state":")" + std::string(state) + R"("}])") << status;
    }
    // An older operation never moves its chat.
    ZOLK_ASSERT_OK(set_action_status(*store, "old", "completed", "t-old"));
    EXPECT_EQ(state_of("c"), R"([{"state":"error"}])");
    EXPECT_EQ(status_of("old"), R"([{"status":"completed"}])");
}

TEST_F(OperationStatus, TurnChecksGuardEveryChange)
{
    add_chat("c");
    add_operation("unbound", "c", "prepared");
    add_operation("bound", "c", "sent", "t1", 0);
    EXPECT_TRUE(is_error(set_action_status(*store, "unbound", "prepared"), "invalid_input", 400,
                         "El estado de operación no es válido."));
    EXPECT_TRUE(is_error(set_action_status(*store, "missing", "prepared"), "invalid_input", 400,
                         "El estado de operación no es válido."));
    EXPECT_TRUE(is_error(set_action_status(*store, "missing", "sent"), "not_found", 404,
                         "Esta operación no pertenece a Zolk."));
    EXPECT_TRUE(is_error(set_action_status(*store, "unbound", "running", "t9"), "state_conflict", 409,
                         "El turno aún no tiene un vínculo confirmado por respuesta; el evento queda pendiente."));
    for (auto status : {"running", "completed", "interrupted", "approval_required"})
        EXPECT_TRUE(is_error(set_action_status(*store, "unbound", status), "state_conflict", 409,
                             "Falta un identificador de turno confirmado."))
            << status;
    EXPECT_TRUE(is_error(set_action_status(*store, "bound", "running", "t2"), "state_conflict", 409,
                         "El evento corresponde a un turno distinto."));
    EXPECT_EQ(status_of("unbound"), R"([{"status":"prepared"}])");

    // Without a turn, a failure is allowed and shows the chat in error.
    ZOLK_ASSERT_OK(set_action_status(*store, "unbound", "failed"));
    EXPECT_EQ(state_of("c"), R"([{"state":"error"}])");
}

TEST_F(OperationStatus, TerminalContradictionParksUntilTheConfirmedTurnIsRead)
{
    add_chat("c", "working");
    add_operation("op", "c", "running", "t1");
    ZOLK_ASSERT_OK(set_action_status(*store, "op", "failed", "t1"));
    // The same terminal status, or an open one, after the end changes nothing.
    ZOLK_ASSERT_OK(set_action_status(*store, "op", "failed", "t1"));
    ZOLK_ASSERT_OK(set_action_status(*store, "op", "running", "t1"));
    EXPECT_EQ(status_of("op"), R"([{"status":"failed"}])");

    ZOLK_ASSERT_OK(set_action_status(*store, "op", "completed", "t1"));
    EXPECT_EQ(rows("SELECT status,outcome FROM desktop_actions"),
              R"([{"outcome":"{\"incoming\":\"completed\",\"prior\":\"failed\",\"terminal_conflict\":true,)"
              R"(\"turn_id\":\"t1\"}","status":"uncertain"}])");
    EXPECT_EQ(state_of("c"), R"([{"state":"uncertain"}])");

    EXPECT_TRUE(is_error(set_action_status(*store, "op", "running", "t1"), "state_conflict", 409,
                         "La contradicción requiere consultar el turno confirmado, no otra notificación."));
    EXPECT_TRUE(is_error(reconcile_action_turn(*store, "op", "sent", "t1"), "invalid_input", 400,
                         "El estado comprobado del turno no es válido."));
    EXPECT_TRUE(is_error(reconcile_action_turn(*store, "op", "completed", "t2"), "state_conflict", 409,
                         "La consulta no coincide con el turno acreditado."));
    EXPECT_TRUE(is_error(reconcile_action_turn(*store, "nope", "completed", "t1"), "not_found", 404,
                         "Esta operación no existe."));

    ZOLK_ASSERT_OK(reconcile_action_turn(*store, "op", "completed", "t1"));
    EXPECT_EQ(rows("SELECT status,outcome FROM desktop_actions"), R"([{"outcome":null,"status":"completed"}])");
    EXPECT_EQ(state_of("c"), R"([{"state":"ready"}])");
}

TEST_F(OperationStatus, ReconcileIsOneTransactionSoARefusalKeepsTheStoredStatus)
{
    add_chat("c", "working");
    add_operation("op", "c", "running", "t1");
    ZOLK_ASSERT_OK(set_action_status(*store, "op", "failed", "t1"));
    // A trigger stands in for a store that refuses the confirmed state's write after the reset ran.
    exec("CREATE TRIGGER refuse AFTER UPDATE OF status ON desktop_actions WHEN NEW.status='completed' "
         "BEGIN SELECT RAISE(ABORT,'refused'); END");
    EXPECT_TRUE(zolk::testing::is_error_code(reconcile_action_turn(*store, "op", "completed", "t1"), "storage_error"));
    EXPECT_EQ(rows("SELECT status,outcome FROM desktop_actions"), R"([{"outcome":null,"status":"failed"}])");
}

TEST_F(OperationStatus, PausedChatStaysPausedWhateverItsOperationsDo)
{
    add_chat("c", "paused");
    add_operation("op", "c", "running", "t1");
    for (auto status : {"stopping", "completed", "failed"})
        ZOLK_ASSERT_OK(set_action_status(*store, "op", status, "t1"));
    EXPECT_EQ(state_of("c"), R"([{"state":"paused"}])");
    EXPECT_EQ(status_of("op"), R"([{"status":"uncertain"}])");
}

TEST_F(OperationStatus, ResumeDerivesTheStateFromTheNewestOpenOperation)
{
    exec("INSERT INTO projects(id,name,engine,objective_revision) VALUES('p','P','codex',1);"
         "INSERT INTO objectives(project_id,revision,text) VALUES('p',1,'x')");
    add_chat("a", "ready", "p");
    add_chat("b", "ready", "p");
    add_chat("solo");
    add_operation("a1", "a", "approval_required", "ta");
    add_operation("b1", "b", "stopping", "tb");

    auto paused = ZOLK_ASSERT_OK(set_chat_paused(*store, "a", ChatPause::Pause));
    EXPECT_EQ(paused["state"], "paused");
    EXPECT_EQ(rows("SELECT id,state FROM desktop_chats WHERE project_id='p' ORDER BY id"),
              R"([{"id":"a","state":"paused"},{"id":"b","state":"paused"}])");
    EXPECT_EQ(rows("SELECT paused_by_human,state FROM projects"), R"([{"paused_by_human":true,"state":"paused"}])");

    auto resumed = ZOLK_ASSERT_OK(set_chat_paused(*store, "a", ChatPause::Resume));
    EXPECT_EQ(resumed["state"], "approval_required");
    // A turn still being stopped keeps the chat from taking a send after the resume.
    EXPECT_EQ(state_of("b"), R"([{"state":"uncertain"}])");
    EXPECT_EQ(rows("SELECT paused_by_human,state FROM projects"), R"([{"paused_by_human":false,"state":"registered"}])");

    ZOLK_ASSERT_OK(set_chat_paused(*store, "solo", ChatPause::Pause));
    EXPECT_EQ(ZOLK_ASSERT_OK(set_chat_paused(*store, "solo", ChatPause::Resume))["state"], "ready");
    EXPECT_TRUE(is_error(set_chat_paused(*store, "missing", ChatPause::Pause), "not_found", 404, "Este chat no existe."));
}

TEST_F(OperationStatus, ReadStatusAnswersNothingForAMissingOperation)
{
    add_chat("c");
    add_operation("op", "c", "sent");
    EXPECT_EQ(ZOLK_ASSERT_OK(read_action_status(*store, "op")), std::optional<std::string>("sent"));
    EXPECT_EQ(ZOLK_ASSERT_OK(read_action_status(*store, "nope")), std::nullopt);
}

TEST(ActionStatusOf, MapsEveryEngineWordToOneOperationStatus)
{
    std::vector<std::pair<std::string_view, std::string_view>> const cases{
        {"failed", "failed"},           {"completed", "completed"}, {"inProgress", "running"},
        {"interrupted", "interrupted"}, {"interrupting", "stopping"}, {"sending", "uncertain"},
        {"uncertain", "uncertain"},     {"Completed", "uncertain"},  {"inprogress", "uncertain"},
        {"waiting", "uncertain"},       {"", "uncertain"},
    };
    for (auto const& [word, status] : cases)
        EXPECT_EQ(action_status_of(word), status) << word;
}

}  // namespace
}  // namespace zolk::app_store

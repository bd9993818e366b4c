#include "service/engine/background_task_stop.hpp"

#include <string>

#include <gtest/gtest.h>

#include "background_commands/background_commands.hpp"
#include "chat_turn_fixture.hpp"

namespace zolk::service {
namespace {

namespace step = zolk::testing::fake_step;
using zolk::testing::is_error;

class BackgroundTaskStop : public testing::ChatTurnFixture {
protected:
    void SetUp() override
    {
        background_commands::reset_background_commands_for_testing();
        ChatTurnFixture::SetUp();
    }

    void TearDown() override
    {
        ChatTurnFixture::TearDown();
        background_commands::reset_background_commands_for_testing();
    }

    void add_command(std::string const& id, std::string const& thread, std::string const& chat, int& stops)
    {
        background_commands::register_background_command(
            {.id = id, .thread_id = thread, .chat_id = chat, .description = "build", .stop = [&stops] { ++stops; }});
    }

    Result<Json> stop(std::string const& chat_id, Json const& body)
    {
        return dispatch("/api/v2/chats/" + chat_id + "/background-stop", body);
    }
};

TEST_F(BackgroundTaskStop, StopsOnlyTheAskingChatsOwnCommands)
{
    int own_stops = 0;
    int started_stops = 0;
    int other_stops = 0;
    add_command("zolk-bg-own", "t1", "", own_stops);
    add_command("zolk-bg-started", "t9", "c1", started_stops);  // started by c1 for a thread of its own
    add_command("zolk-bg-other", "t2", "c2", other_stops);

    Json const own = {{"task_id", "zolk-bg-own"}};
    EXPECT_EQ(ZOLK_ASSERT_OK(stop("c1", own)), (Json{{"id", "zolk-bg-own"}, {"stopped", true}}));
    EXPECT_EQ(own_stops, 1);
    // A command already ended answers that nothing was stopped now.
    EXPECT_EQ(ZOLK_ASSERT_OK(stop("c1", own)), (Json{{"id", "zolk-bg-own"}, {"stopped", false}}));
    EXPECT_EQ(own_stops, 1);
    EXPECT_TRUE(background_commands::background_commands_of_thread("t1").empty());

    Json const started = {{"task_id", "zolk-bg-started"}};
    EXPECT_EQ(ZOLK_ASSERT_OK(stop("c1", started)).at("stopped"), true);
    EXPECT_EQ(started_stops, 1);

    // Another chat's command is answered as missing and keeps running.
    CoreError const missing = core_error("background_not_found", "Ese comando ya no existe.", 404);
    for (auto const* id : {"zolk-bg-other", "zolk-bg-nada"}) {
        SCOPED_TRACE(id);
        Json const body = {{"task_id", id}};
        EXPECT_TRUE(is_error(stop("c1", body), missing.code, missing.status, missing.message));
    }
    EXPECT_EQ(other_stops, 0);
    EXPECT_EQ(background_commands::background_commands_of_thread("t2").size(), 1u);
    Json const other = {{"task_id", "zolk-bg-other"}};
    EXPECT_EQ(ZOLK_ASSERT_OK(stop("c2", other)).at("stopped"), true);
    EXPECT_EQ(other_stops, 1);
}

TEST_F(BackgroundTaskStop, OtherTaskIdsAreStoppedByTheEngineOnTheChatsThread)
{
    scenario.on("thread/stopBackgroundTask", {step::reply(Json{{"stopped", "sí"}})});
    connect();
    int stops = 0;
    add_command("zolk-bg-own", "t1", "c1", stops);
    for (auto const* id : {"task-9", "zolk-bg", "Zolk-bg-own"}) {
        SCOPED_TRACE(id);
        Json const body = {{"task_id", id}};
        EXPECT_EQ(ZOLK_ASSERT_OK(stop("c1", body)), (Json{{"stopped", "sí"}}));
    }
    EXPECT_EQ(compact_json(Json(sent("thread/stopBackgroundTask"))),
              R"([{"taskId":"task-9","threadId":"t1"},{"taskId":"zolk-bg","threadId":"t1"},)"
              R"({"taskId":"Zolk-bg-own","threadId":"t1"}])");
    EXPECT_EQ(stops, 0);
}

TEST_F(BackgroundTaskStop, RefusesInTheOrderOfItsChecks)
{
    int stops = 0;
    add_command("zolk-bg-own", "t1", "c3", stops);
    struct Case {
        std::string chat_id;
        Json body;
        CoreError error;
    } const cases[] = {
        {"c1", {{"task_id", "zolk-bg-own"}, {"x", 1}}, core_error("invalid_input", "Campos fuera del contrato.", 400)},
        {"nada", {{"task_id", "zolk-bg-own"}}, core_error("not_found", "Este chat no existe.", 404)},
        // A chat without an engine thread stops nothing, not even a command it started.
        {"c3", {{"task_id", "zolk-bg-own"}},
         core_error("thread_denied", "Esta conversación no pertenece al perfil de Zolk.", 409)},
        {"c3", Json::object(), core_error("thread_denied", "Esta conversación no pertenece al perfil de Zolk.", 409)},
        {"c1", Json::object(), core_error("invalid_input", "Falta un campo válido.", 400)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.chat_id + " " + c.body.dump());
        EXPECT_TRUE(is_error(stop(c.chat_id, c.body), c.error.code, c.error.status, c.error.message));
    }
    EXPECT_EQ(stops, 0);
}

}  // namespace
}  // namespace zolk::service

#include <gtest/gtest.h>

#include "app_store/chats.hpp"
#include "foundation/uuid.hpp"
#include "person_chats/chat_title.hpp"
#include "store_fixture.hpp"

namespace zolk::app_store {
namespace {

using zolk::testing::is_error;

constexpr std::string_view kChat = "0a1b2c3d-4e5f-4a6b-8c7d-0e1f2a3b4c5d";
constexpr std::string_view kProject = "2c3d4e5f-6a7b-4c8d-8e9f-2a3b4c5d6e7f";
constexpr std::string_view kOther = "3d4e5f6a-7b8c-4d9e-9f0a-3b4c5d6e7f80";

struct Chats : testing::StoreFixture {
    void add_project(std::string_view id)
    {
        exec("INSERT INTO projects(id,name,engine,objective_revision) VALUES('" + std::string(id) + "','P','codex',1);"
             "INSERT INTO objectives(project_id,revision,text) VALUES('" + std::string(id) + "',1,'o')");
    }
    void add_session(std::string_view id)
    {
        exec("INSERT INTO sessions(id,name,created_at,updated_at) VALUES('" + std::string(id) + "','S',1,1)");
    }
    std::string chat_rows() { return rows("SELECT * FROM desktop_chats ORDER BY id"); }
    Result<Json> create(std::string_view request) { return create_chat(*store, Json::parse(request)); }
};

TEST_F(Chats, CreatesWithTheRightDefaults)
{
    auto agent = ZOLK_ASSERT_OK(create("{}"));
    auto const id = agent["id"].get<std::string>();
    EXPECT_TRUE(is_uuid_text(id));
    Json expected = Json::parse(R"({"created_at":1700000000.0,"cwd":null,"created_by":null,"integrated_routine":null,
        "name":"Zolk","name_by":null,"opened_by":null,"pinned":false,"project_id":null,"regent":null,
        "regent_daily_max":null,"session_id":null,"state":"ready","thread_id":null,"updated_at":1700000000.0,
        "messages":[],"history_source":"sqlite_projection","history_confirmed":false,"activity":[],"actions":[]})");
    expected["id"] = id;
    EXPECT_TRUE(json_strict_equal(agent, expected)) << agent.dump();

    exec(R"(INSERT INTO desktop_profile(key,value) VALUES('personalization','{"name":"Ada"}'))");
    EXPECT_EQ(ZOLK_ASSERT_OK(create("{}"))["name"], "Ada");
    auto person = ZOLK_ASSERT_OK(create(R"({"opened_by":"person","pinned":true})"));
    EXPECT_EQ(person["name"], "Nuevo chat");
    EXPECT_EQ(person["opened_by"], "person");
    EXPECT_EQ(person["pinned"], true);

    // A pinned value of another type is no error: the chat is simply not pinned.
    for (auto const* pinned : {R"("true")", "1"}) {
        auto chat = ZOLK_ASSERT_OK(create(std::string(R"({"pinned":)") + pinned + "}"));
        EXPECT_EQ(chat["pinned"], false);
    }

    // 100 two-byte characters between spaces are accepted and stored trimmed.
    std::string name;
    for (int i = 0; i < 100; ++i)
        name += "é";
    auto named = ZOLK_ASSERT_OK(create_chat(*store, Json{{"name", " " + name + "\u3000"}}));
    EXPECT_EQ(named["name"], name);
}

TEST_F(Chats, CreateRefusalsWriteNothing)
{
    std::string const too_long(101, 'n');
    auto const bad_name = "El nombre del chat no es válido.";
    auto const bad_id = "La identidad de la acción no es válida.";
    struct Case {
        std::string request;
        char const* code;
        std::uint16_t status;
        char const* message;
    };
    Case const cases[] = {
        {"[]", "invalid_input", 400, "La solicitud debe ser un objeto."},
        {R"({"title":"x"})", "invalid_input", 400, "Hay campos fuera del contrato."},
        {R"({"opened_by":"Person"})", "invalid_input", 400, "Quién abrió el chat no es válido."},
        {R"({"opened_by":true,"id":5})", "invalid_input", 400, "Quién abrió el chat no es válido."},
        {R"({"id":5})", "invalid_input", 400, "El texto de la solicitud no es válido."},
        {R"({"id":null})", "invalid_input", 400, "El texto de la solicitud no es válido."},
        {R"({"id":"chat-1"})", "invalid_input", 400, bad_id},
        {R"({"name":"   "})", "invalid_input", 400, bad_name},
        {R"({"name":")" + too_long + R"("})", "invalid_input", 400, bad_name},
        {R"({"name":"ok","project_id":""})", "invalid_input", 400, bad_id},
        {R"({"project_id":5})", "invalid_input", 400, "La identidad del proyecto no es válida."},
        {R"({"project_id":")" + std::string(kOther) + R"("})", "not_found", 404,
         "Este proyecto no existe en el motor real."},
        {R"({"session_id":""})", "not_found", 404, "Esa sesión no existe."},
        {R"({"session_id":7})", "invalid_input", 400, "La identidad de la sesión no es válida."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_TRUE(is_error(create(c.request), c.code, c.status, c.message));
    }
    EXPECT_EQ(chat_rows(), "[]");

    // An unreadable personalization stops every creation, the person's too.
    exec("INSERT INTO desktop_profile(key,value) VALUES('personalization','{')");
    EXPECT_TRUE(is_error(create(R"({"opened_by":"person","name":"x"})"), "stored_data_invalid", 500,
                         "El registro guardado requiere recuperación; no se sobrescribirá."));
    EXPECT_EQ(chat_rows(), "[]");
}

TEST_F(Chats, RepeatedCreateAnswersTheStoredChatOnlyInTheSameContext)
{
    add_project(kProject);
    add_session(kOther);
    auto const request = R"({"id":")" + std::string(kChat) + R"(","name":"Plan","project_id":")" +
                         std::string(kProject) + "\"}";
    auto first = ZOLK_ASSERT_OK(create(request));
    EXPECT_EQ(first["project"]["id"], kProject);
    auto const stored = chat_rows();

    clock.advance_ms(5000);
    auto repeat = ZOLK_ASSERT_OK(create(R"({"id":")" + std::string(kChat) + R"(","name":" Plan ","project_id":")" +
                                        std::string(kProject) + R"(","session_id":")" + std::string(kOther) +
                                        R"(","pinned":true})"));
    EXPECT_TRUE(json_strict_equal(repeat, first));
    EXPECT_EQ(chat_rows(), stored);

    auto const conflict = "Este chat ya existe con otro contexto.";
    EXPECT_TRUE(is_error(create(R"({"id":")" + std::string(kChat) + R"(","name":"Otro","project_id":")" +
                                std::string(kProject) + "\"}"),
                         "state_conflict", 409, conflict));
    EXPECT_TRUE(is_error(create(R"({"id":")" + std::string(kChat) + R"(","name":"Plan"})"), "state_conflict", 409,
                         conflict));
    EXPECT_EQ(chat_rows(), stored);

    // Once the person's chat took its title, the very request that made it no longer matches.
    auto const opened = R"({"id":")" + std::string(kOther) + R"(","opened_by":"person"})";
    ZOLK_EXPECT_OK(create(opened));
    EXPECT_TRUE(ZOLK_ASSERT_OK(rename_chat_if_unchanged(*store, kOther, "Preparar el viaje a Lisboa")));
    EXPECT_TRUE(is_error(create(opened), "state_conflict", 409, conflict));
}

TEST_F(Chats, ReadsShowTheDetailAroundTheRow)
{
    add_chat(kChat);
    exec(std::string("INSERT INTO desktop_messages(id,chat_id,role,body,origin,created_at) VALUES") +
         "('m2','" + std::string(kChat) + "','assistant','b','codex',2),('m1','" + std::string(kChat) +
         "','user','a','user',1)");
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<150) "
         "INSERT INTO desktop_activity(chat_id,kind,text,created_at) SELECT '" + std::string(kChat) +
         "','note','t'||i,i FROM n");
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<12) "
         "INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,created_at,updated_at) SELECT 'a'||i,'" +
         std::string(kChat) + "','turn','h','completed',i,i FROM n");

    auto chat = ZOLK_ASSERT_OK(read_chat(*store, kChat));
    EXPECT_EQ(chat["messages"], Json::array());
    auto const& activity = chat["activity"];
    ASSERT_EQ(activity.size(), 100u);
    EXPECT_EQ(activity.front()["seq"], 51);
    EXPECT_EQ(activity.back()["seq"], 150);
    EXPECT_EQ(activity.front()["payload"], "{}");
    ASSERT_EQ(chat["actions"].size(), 10u);
    EXPECT_EQ(chat["actions"][0]["id"], "a12");
    EXPECT_EQ(chat["actions"][0].size(), 7u);

    auto full = ZOLK_ASSERT_OK(read_chat_with_messages(*store, kChat));
    ASSERT_EQ(full["messages"].size(), 2u);
    EXPECT_EQ(full["messages"][0]["id"], "m1");

    auto row = ZOLK_ASSERT_OK(read_chat_row(*store, kChat));
    for (auto const* key : {"messages", "activity", "actions", "project", "history_source"})
        EXPECT_FALSE(row.contains(key)) << key;
    EXPECT_EQ(row["pinned"], false);

    auto const missing = "Este chat no existe.";
    EXPECT_TRUE(is_error(read_chat(*store, kOther), "not_found", 404, missing));
    EXPECT_TRUE(is_error(read_chat_with_messages(*store, kOther), "not_found", 404, missing));
    EXPECT_TRUE(is_error(read_chat_row(*store, kOther), "not_found", 404, missing));
}

TEST_F(Chats, NameOrDefaultFallsBackToUnEncargo)
{
    add_chat(kChat);
    exec("UPDATE desktop_chats SET name='Viaje'");
    EXPECT_EQ(chat_name_or_default(*store, kChat), "Viaje");

    add_chat("empty");
    exec("UPDATE desktop_chats SET name='' WHERE id='empty'");
    add_chat("orphan", "ready", kProject);  // its project row is gone: the detail cannot be read
    EXPECT_TRUE(is_error(read_chat(*store, "orphan"), "not_found", 404, "Este proyecto no existe en el motor real."));
    for (auto const* id : {"missing", "empty", "orphan"})
        EXPECT_EQ(chat_name_or_default(*store, id), "Un encargo") << id;
}

TEST_F(Chats, RenameProtectsPrincipalRoutineAndPersonNames)
{
    auto const principal = ZOLK_ASSERT_OK(ensure_principal_chat(*store, "Zolk"));
    auto const routine = ZOLK_ASSERT_OK(ensure_routine_chat(*store, "routine-1", "Rutina"));
    add_chat(kChat);
    auto const before = chat_rows();

    struct Case {
        std::string chat;
        std::string name;
        char const* renamer;
        char const* code;
        std::uint16_t status;
        char const* message;
    };
    auto const bad_name = "El nombre del chat no es válido: entre 1 y 100 caracteres.";
    Case const cases[] = {
        {principal, "Otro", "person", "state_conflict", 409,
         "El chat principal lleva el nombre de tu asistente; cámbialo en Configuración."},
        {routine, "Otro", "person", "state_conflict", 409, "El encargo de una rutina de Zolk conserva su nombre."},
        {routine, "Otro", "agent", "state_conflict", 409, "El encargo de una rutina de Zolk conserva su nombre."},
        {std::string(kOther), "Otro", "agent", "not_found", 404, "Este chat no existe."},
        {std::string(kChat), " \n ", "person", "invalid_input", 400, bad_name},
        {std::string(kChat), std::string(101, 'x'), "agent", "invalid_input", 400, bad_name},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_TRUE(is_error(rename_chat(*store, c.chat, c.name, c.renamer, PersonAsked::No), c.code, c.status,
                             c.message));
    }
    EXPECT_TRUE(is_error(rename_chat_by_person(*store, kChat, Json::parse(R"({"name":5})")), "invalid_input", 400,
                         bad_name));
    EXPECT_TRUE(is_error(rename_chat_by_person(*store, kChat, Json::parse(R"({"title":"x"})")), "invalid_input", 400,
                         "Hay campos fuera del contrato."));
    EXPECT_EQ(chat_rows(), before);

    clock.advance_ms(1000);
    auto renamed = ZOLK_ASSERT_OK(rename_chat_by_person(*store, kChat, Json::parse(R"({"name":" Mío "})")));
    EXPECT_EQ(compact_json(renamed), R"({"id":")" + std::string(kChat) + R"(","name":"Mío","session_id":null})");
    auto const by = [&] { return rows("SELECT name,name_by,updated_at FROM desktop_chats WHERE id='" +
                                      std::string(kChat) + "'"); };
    EXPECT_EQ(by(), R"([{"name":"Mío","name_by":"person","updated_at":1700000001.0}])");

    EXPECT_TRUE(is_error(rename_chat(*store, kChat, "Del agente", "agent", PersonAsked::No), "name_person_owned", 409,
                         "La persona le puso ese nombre a mano: cámbialo solo cuando ella te lo pida."));
    // The same name passes and records the new renamer.
    ZOLK_EXPECT_OK(rename_chat(*store, kChat, "Mío", "agent", PersonAsked::No));
    EXPECT_EQ(by(), R"([{"name":"Mío","name_by":"agent","updated_at":1700000001.0}])");
    ZOLK_EXPECT_OK(rename_chat_by_person(*store, kChat, Json::parse(R"({"name":"Mío"})")));
    ZOLK_EXPECT_OK(rename_chat(*store, kChat, "Del agente", "agent", PersonAsked::Yes));
    EXPECT_EQ(by(), R"([{"name":"Del agente","name_by":"agent","updated_at":1700000001.0}])");
}

TEST_F(Chats, FirstMessageTitlesOnlyAPersonOpenedNewChatOnce)
{
    auto const text = "Preparar el viaje a Lisboa";
    auto const title = person_chats::derive_chat_title(text);
    ASSERT_TRUE(title.has_value());
    ZOLK_EXPECT_OK(create(R"({"id":")" + std::string(kChat) + R"(","opened_by":"person"})"));
    ZOLK_EXPECT_OK(create(R"({"id":")" + std::string(kOther) + R"(","name":"Nuevo chat"})"));
    auto const before = chat_rows();

    // A message that yields no title leaves the name alone.
    EXPECT_FALSE(ZOLK_ASSERT_OK(rename_chat_if_unchanged(*store, kChat, "   ")));
    EXPECT_FALSE(ZOLK_ASSERT_OK(rename_chat_if_unchanged(*store, kOther, text)));  // opened by an agent
    EXPECT_EQ(chat_rows(), before);

    clock.advance_ms(1000);
    EXPECT_TRUE(ZOLK_ASSERT_OK(rename_chat_if_unchanged(*store, kChat, text)));
    EXPECT_FALSE(ZOLK_ASSERT_OK(rename_chat_if_unchanged(*store, kChat, "Otra cosa distinta")));
    EXPECT_EQ(rows("SELECT name,name_by,updated_at FROM desktop_chats WHERE id='" + std::string(kChat) + "'"),
              compact_json(Json::array({Json{{"name", *title}, {"name_by", nullptr}, {"updated_at", 1700000000.0}}})));
}

TEST_F(Chats, PrincipalChatIsCreatedOnceAndFollowsTheAssistantName)
{
    auto const id = ZOLK_ASSERT_OK(ensure_principal_chat(*store, "Ada"));
    EXPECT_EQ(ZOLK_ASSERT_OK(ensure_principal_chat(*store, "Otra")), id);
    EXPECT_EQ(rows("SELECT name,pinned,project_id FROM desktop_chats"),
              R"([{"name":"Ada","pinned":true,"project_id":null}])");
    EXPECT_EQ(rows("SELECT value FROM desktop_profile WHERE key='principal_chat_id'"), R"([{"value":")" + id + "\"}]");

    clock.advance_ms(1000);
    ZOLK_EXPECT_OK(rename_principal_chat(*store, id, "Eva"));
    add_chat(kChat);
    ZOLK_EXPECT_OK(rename_principal_chat(*store, kChat, "Eva"));  // not pinned: nothing changes
    EXPECT_EQ(rows("SELECT name,updated_at FROM desktop_chats ORDER BY pinned"),
              R"([{"name":"Chat","updated_at":1.0},{"name":"Eva","updated_at":1700000000.0}])");

    // A profile that already has chats but no principal one gets none chosen for it.
    exec("DELETE FROM desktop_profile WHERE key='principal_chat_id'; UPDATE desktop_chats SET pinned=0");
    auto const stored = chat_rows();
    EXPECT_TRUE(is_error(ensure_principal_chat(*store, "Ada"), "principal_chat_unavailable", 409,
                         "Este perfil ya tiene chats sin chat principal; la presentación no elige uno."));
    EXPECT_EQ(chat_rows(), stored);

    // A stored principal chat that is gone is passed on as the identity's refusal.
    exec("INSERT INTO desktop_profile(key,value) VALUES('principal_chat_id','" + std::string(kOther) + "')");
    EXPECT_TRUE(is_error(ensure_principal_chat(*store, "Ada"), "principal_chat_unavailable", 409,
                         "El chat principal guardado requiere recuperación; no se elegirá otro."));
}

TEST_F(Chats, RoutineChatIsCreatedOncePerRoutine)
{
    auto const first = ZOLK_ASSERT_OK(ensure_routine_chat(*store, "routine-1", "Rutina"));
    auto const stored = chat_rows();
    clock.advance_ms(1000);
    EXPECT_EQ(ZOLK_ASSERT_OK(ensure_routine_chat(*store, "routine-1", "Otro nombre")), first);
    EXPECT_EQ(chat_rows(), stored);
    EXPECT_EQ(rows("SELECT name,pinned,integrated_routine,state FROM desktop_chats"),
              R"([{"integrated_routine":"routine-1","name":"Rutina","pinned":false,"state":"ready"}])");
    EXPECT_NE(ZOLK_ASSERT_OK(ensure_routine_chat(*store, "routine-2", "Rutina")), first);
}

TEST_F(Chats, SettlesOnlyUncertainChatsWhoseOperationsNeverReachedTheEngine)
{
    struct Op {
        char const* status;
        char const* turn_id;  // null: unbound
    };
    struct Case {
        char const* name;
        char const* state;
        char const* thread_id;
        std::vector<Op> ops;
        std::int64_t failed;
        bool settles;
    };
    std::vector<Case> const cases = {
        {"ready chat", "ready", nullptr, {{"prepared", nullptr}}, 0, false},
        {"chat with a thread", "uncertain", "thread-1", {{"prepared", nullptr}}, 0, false},
        {"one prepared operation", "uncertain", nullptr, {{"prepared", nullptr}}, 1, true},
        {"no operation", "uncertain", nullptr, {}, 0, true},
        {"an operation bound to a turn", "uncertain", nullptr, {{"prepared", nullptr}, {"approval_required", "t1"}},
         0, false},
        {"mixed", "uncertain", nullptr,
         {{"prepared", nullptr}, {"sent", nullptr}, {"uncertain", nullptr}, {"completed", nullptr},
          {"approval_required", nullptr}, {"failed", "t1"}},
         3, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM desktop_chats; DELETE FROM desktop_actions;");
        add_chat(kChat, c.state);
        if (c.thread_id)
            exec("UPDATE desktop_chats SET thread_id='" + std::string(c.thread_id) + "'");
        int n = 0;
        for (auto const& op : c.ops) {
            exec("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,turn_id,created_at,updated_at) "
                 "VALUES('op" + std::to_string(n++) + "','" + std::string(kChat) + "','turn','h','" + op.status +
                 "'," + (op.turn_id ? "'" + std::string(op.turn_id) + "'" : std::string("NULL")) + ",1,1)");
        }
        auto const chats_before = chat_rows();
        auto const ops_before = rows("SELECT id,status,outcome,updated_at FROM desktop_actions ORDER BY id");
        clock.advance_ms(1000);
        double const now = clock.now_unix_secs();

        EXPECT_EQ(ZOLK_ASSERT_OK(settle_never_sent_operations(*store, kChat)), c.failed);
        if (!c.settles) {
            EXPECT_EQ(chat_rows(), chats_before);
            EXPECT_EQ(rows("SELECT id,status,outcome,updated_at FROM desktop_actions ORDER BY id"), ops_before);
            continue;
        }
        EXPECT_EQ(rows("SELECT state,updated_at FROM desktop_chats"),
                  compact_json(Json::array({Json{{"state", "ready"}, {"updated_at", now}}})));
        EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM desktop_actions WHERE status='failed' AND "
                       "outcome='{\"never_sent\":true}' AND updated_at=" + std::to_string(now)),
                  compact_json(Json::array({Json{{"n", c.failed}}})));
    }
    EXPECT_EQ(ZOLK_ASSERT_OK(settle_never_sent_operations(*store, kOther)), 0);
}

}  // namespace
}  // namespace zolk::app_store

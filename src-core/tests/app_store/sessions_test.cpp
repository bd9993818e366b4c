#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "app_store/app_store.hpp"
#include "app_store/rows.hpp"
#include "app_store/sessions.hpp"
#include "foundation/uuid.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::app_store {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNameMessage = "Ponle a la sesión un nombre de hasta 100 caracteres.";
constexpr std::string_view kTextMessage = "El texto de la solicitud no es válido.";

struct Fixture {
    testing::TempDir dir;
    fs::path path = dir / "core" / "app.sqlite3";
    ManualClock clock{1'000'500};
    std::shared_ptr<AppStore> store = must(open_app_store(path, {.clock = &clock}), "open store");

    void exec(std::string_view sql)
    {
        auto lock = must(store->lock(), "lock");
        ASSERT_TRUE(lock->exec(sql).has_value()) << sql;
    }
    Json query(std::string_view sql)
    {
        auto lock = must(store->lock(), "lock");
        return must(query_json(lock.db(), sql), "query");
    }
    void reopen()
    {
        store.reset();
        store = must(open_app_store(path, {.clock = &clock}), "reopen store");
    }
    void poison()
    {
        try {
            auto lock = store->lock();
            throw std::runtime_error("holder ended abnormally");
        } catch (std::runtime_error const&) {
        }
    }
};

std::string repeat(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(Sessions, CreateWithOnlyANameMakesAUuidAndRepeatingItChangesNothing)
{
    Fixture f;
    auto session = ZOLK_ASSERT_OK(create_session(*f.store, Json{{"name", "  Viaje  "}}));
    auto const id = session["id"].get<std::string>();
    EXPECT_TRUE(is_uuid_text(id) && id.size() == 36 && id[14] == '4') << id;
    EXPECT_EQ(compact_json(session),
              R"({"created_at":1000.5,"id":")" + id + R"(","name":"Viaje","updated_at":1000.5})");

    f.clock.advance_ms(5000);
    auto again = ZOLK_ASSERT_OK(create_session(*f.store, Json{{"id", id}, {"name", "Viaje"}}));
    EXPECT_TRUE(json_strict_equal(again, session)) << again;

    EXPECT_TRUE(testing::is_error(create_session(*f.store, Json{{"id", id}, {"name", "Otro"}}), "state_conflict", 409,
                                  "Esa sesión ya existe con otro nombre."));
    EXPECT_EQ(compact_json(f.query("SELECT name,updated_at FROM sessions")), R"([{"name":"Viaje","updated_at":1000.5}])");

    // A caller's id in another UUID form is kept as given.
    auto braced = ZOLK_ASSERT_OK(
        create_session(*f.store, Json{{"id", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"}, {"name", "B"}}));
    EXPECT_EQ(braced["id"], "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
}

TEST(Sessions, RequestChecksRunBeforeTheLock)
{
    Fixture f;
    f.poison();
    struct Case {
        Json request;
        std::string_view message;
    };
    Case const cases[] = {
        {Json::array(), "La solicitud debe ser un objeto."},
        {Json{{"name", "A"}, {"extra", 1}}, "Hay campos fuera del contrato."},
        {Json{{"id", 7}, {"name", "A"}}, kTextMessage},
        {Json{{"id", "no-es-uuid"}, {"name", "A"}}, "La identidad de la acción no es válida."},
        {Json{{"name", nullptr}}, kTextMessage},
        {Json{{"name", "a\tb"}}, kNameMessage},
    };
    for (auto const& c : cases)
        EXPECT_TRUE(testing::is_error(create_session(*f.store, c.request), "invalid_input", 400, c.message)) << c.request;
    EXPECT_TRUE(testing::is_error(rename_session(*f.store, "s", Json{{"name", "A"}, {"extra", 1}}), "invalid_input",
                                  400, "Hay campos fuera del contrato."));
    EXPECT_TRUE(testing::is_error(rename_session(*f.store, "s", Json{{"name", ""}}), "invalid_input", 400, kNameMessage));

    // A request that passes the checks meets the poisoned lock; `action` and `id` pass through a rename unread.
    EXPECT_TRUE(testing::is_error_code(create_session(*f.store, Json{{"name", "A"}}), "storage_busy"));
    EXPECT_TRUE(testing::is_error_code(
        rename_session(*f.store, "s", Json{{"action", "rename"}, {"id", 5}, {"name", "A"}}), "storage_busy"));
    EXPECT_TRUE(testing::is_error_code(read_session(*f.store, "s"), "storage_busy"));
    EXPECT_TRUE(testing::is_error_code(list_sessions(*f.store), "storage_busy"));
    EXPECT_TRUE(testing::is_error_code(delete_session(*f.store, "s"), "storage_busy"));
    EXPECT_TRUE(testing::is_error_code(check_chat_move(*f.store, "c", std::nullopt), "storage_busy"));
    EXPECT_TRUE(testing::is_error_code(move_chat_to_session(*f.store, "c", std::nullopt), "storage_busy"));
    EXPECT_TRUE(testing::is_error(read_project(*f.store, "p"), "storage_busy", 503,
                                  "El almacenamiento requiere recuperar la sesión."));
}

TEST(SessionNames, TrimmedOneToHundredCharactersWithoutControls)
{
    struct Case {
        Json request;
        std::optional<std::string> name;  // none: refused with the name message
    };
    Case const cases[] = {
        {Json{{"name", repeat("ñ", 100)}}, repeat("ñ", 100)},
        {Json{{"name", " \t" + repeat("ñ", 100) + "\u3000\n"}}, repeat("ñ", 100)},
        {Json{{"name", repeat("ñ", 101)}}, std::nullopt},
        {Json{{"name", "a\tb"}}, std::nullopt},
        {Json{{"name", "a\nb"}}, std::nullopt},
        {Json{{"name", "a\x7f" "b"}}, std::nullopt},
        {Json{{"name", "a\u0085b"}}, std::nullopt},
        {Json{{"name", " \u00a0 "}}, std::nullopt},
        {Json::object(), std::nullopt},
    };
    for (auto const& c : cases) {
        auto const name = validate_session_name(c.request);
        if (c.name) {
            ASSERT_TRUE(name.has_value()) << c.request << " " << name.error();
            EXPECT_EQ(*name, *c.name);
        } else
            EXPECT_TRUE(testing::is_error(name, "invalid_input", 400, kNameMessage)) << c.request;
    }
    EXPECT_TRUE(testing::is_error(validate_session_name(Json{{"name", 5}}), "invalid_input", 400, kTextMessage));
}

TEST(Sessions, ListIsInCreationOrderWithTiesInInsertionOrderAndChatCounts)
{
    Fixture f;
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(list_sessions(*f.store))), "[]");
    auto create = [&](std::int64_t ms, std::string_view id, std::string_view name) {
        f.clock.set_unix_ms(ms);
        ZOLK_ASSERT_OK(create_session(*f.store, Json{{"id", id}, {"name", name}}));
    };
    create(10'000, "bbbbbbbb-0000-4000-8000-000000000000", "B");
    create(5'000, "aaaaaaaa-0000-4000-8000-000000000000", "A");
    create(20'000, "ffffffff-0000-4000-8000-000000000000", "C");
    create(20'000, "00000000-0000-4000-8000-000000000000", "D");
    f.exec("INSERT INTO desktop_chats(id,name,created_at,updated_at,session_id) VALUES"
           "('c1','x',1,1,'ffffffff-0000-4000-8000-000000000000'),('c2','x',1,1,'ffffffff-0000-4000-8000-000000000000'),"
           "('c3','x',1,1,'aaaaaaaa-0000-4000-8000-000000000000'),('c4','x',1,1,NULL)");

    Json names = Json::array();
    for (auto const& row : ZOLK_ASSERT_OK(list_sessions(*f.store)))
        names.push_back(row["name"].get<std::string>() + ":" + std::to_string(row["chats"].get<int>()));
    EXPECT_EQ(compact_json(names), R"(["A:1","B:0","C:2","D:0"])");
}

TEST(Sessions, RenameTrimsAndAlwaysMovesUpdatedAt)
{
    Fixture f;
    auto const id = ZOLK_ASSERT_OK(create_session(*f.store, Json{{"name", "Viejo"}}))["id"].get<std::string>();
    f.clock.set_unix_ms(2'000);
    auto renamed = ZOLK_ASSERT_OK(rename_session(*f.store, id, Json{{"action", "rename"}, {"id", id}, {"name", " Nuevo "}}));
    EXPECT_EQ(compact_json(renamed), R"({"created_at":1000.5,"id":")" + id + R"(","name":"Nuevo","updated_at":2.0})");
    f.clock.set_unix_ms(3'000);
    EXPECT_EQ(ZOLK_ASSERT_OK(rename_session(*f.store, id, Json{{"name", "Nuevo"}}))["updated_at"], 3.0);

    EXPECT_TRUE(testing::is_error(rename_session(*f.store, "ninguna", Json{{"name", "X"}}), "not_found", 404,
                                  "Esa sesión no existe."));
    EXPECT_TRUE(testing::is_error(read_session(*f.store, "ninguna"), "not_found", 404, "Esa sesión no existe."));
    EXPECT_EQ(ZOLK_ASSERT_OK(read_session(*f.store, id))["name"], "Nuevo");
}

TEST(Sessions, DeleteFreesItsChatsAndTheirRegentMarks)
{
    Fixture f;
    f.exec("INSERT INTO sessions(id,name,created_at,updated_at) VALUES('s','S',1,1),('t','T',1,1),('e','E',1,1);"
           "INSERT INTO desktop_chats(id,name,created_at,updated_at,session_id,regent) VALUES"
           "('c1','x',1,1,'s','{}'),('c2','x',1,1,'s',NULL),('c3','x',1,1,'s','{}'),('c4','x',1,1,'t','{}')");

    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(delete_session(*f.store, "s"))), R"({"chats_moved":3,"deleted":true,"ok":true})");
    EXPECT_EQ(compact_json(f.query("SELECT id,session_id,regent FROM desktop_chats ORDER BY id")),
              R"([{"id":"c1","regent":null,"session_id":null},{"id":"c2","regent":null,"session_id":null},)"
              R"({"id":"c3","regent":null,"session_id":null},{"id":"c4","regent":"{}","session_id":"t"}])");
    EXPECT_EQ(compact_json(f.query("SELECT id FROM sessions ORDER BY id")), R"([{"id":"e"},{"id":"t"}])");

    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(delete_session(*f.store, "s"))), R"({"deleted":false,"ok":true})");
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(delete_session(*f.store, "e"))), R"({"chats_moved":0,"deleted":true,"ok":true})");
}

TEST(Sessions, DeletedPromotedSessionDoesNotComeBack)
{
    Fixture f;
    f.exec("INSERT INTO projects(id,name,engine,created_at,updated_at) VALUES('p','  ','codex',3,4);"
           "INSERT INTO desktop_chats(id,name,project_id,created_at,updated_at) VALUES('c','x','p',1,1)");
    f.reopen();
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(read_session(*f.store, "p"))),
              R"({"created_at":3.0,"id":"p","name":"Sesión","updated_at":4.0})");
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(delete_session(*f.store, "p"))), R"({"chats_moved":1,"deleted":true,"ok":true})");
    f.reopen();
    EXPECT_EQ(compact_json(f.query("SELECT (SELECT COUNT(*) FROM sessions) AS n,session_id FROM desktop_chats")),
              R"([{"n":0,"session_id":null}])");
}

struct MoveFixture : Fixture {
    MoveFixture()
    {
        exec("INSERT INTO sessions(id,name,created_at,updated_at) VALUES('a','A',1,1),('b','B',1,1);"
             "INSERT INTO desktop_chats(id,name,created_at,updated_at,session_id,regent) VALUES"
             "('x','Equis',1,7,'a','{}'),('y','Ye',1,8,NULL,'{}'),('p','Principal',1,9,NULL,NULL);"
             "INSERT INTO desktop_profile(key,value) VALUES('principal_chat_id','p')");
    }
    std::string chats() { return compact_json(query("SELECT id,session_id,regent,updated_at FROM desktop_chats ORDER BY id")); }
};

TEST(ChatMoves, RegentMarkSurvivesOnlyAStayInTheSameSession)
{
    MoveFixture f;
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(move_chat_to_session(*f.store, "x", "a"))),
              R"({"id":"x","name":"Equis","session_id":"a"})");
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(move_chat_to_session(*f.store, "y", std::nullopt))),
              R"({"id":"y","name":"Ye","session_id":null})");
    EXPECT_EQ(f.chats(), R"([{"id":"p","regent":null,"session_id":null,"updated_at":9.0},)"
                         R"({"id":"x","regent":"{}","session_id":"a","updated_at":7.0},)"
                         R"({"id":"y","regent":"{}","session_id":null,"updated_at":8.0}])");

    ZOLK_ASSERT_OK(move_chat_to_session(*f.store, "x", "b"));
    ZOLK_ASSERT_OK(move_chat_to_session(*f.store, "y", "a"));
    EXPECT_EQ(f.chats(), R"([{"id":"p","regent":null,"session_id":null,"updated_at":9.0},)"
                         R"({"id":"x","regent":null,"session_id":"b","updated_at":7.0},)"
                         R"({"id":"y","regent":null,"session_id":"a","updated_at":8.0}])");
}

TEST(ChatMoves, RefusalsNameTheFirstFailedCheckAndWriteNothing)
{
    MoveFixture f;
    auto const before = f.chats();
    struct Case {
        std::string_view chat;
        std::optional<std::string_view> session;
        std::string_view code;
        std::uint16_t status;
        std::string_view message;
    };
    Case const cases[] = {
        {"p", "a", "state_conflict", 409, "El chat principal no se mueve a una sesión."},
        {"p", std::nullopt, "state_conflict", 409, "El chat principal no se mueve a una sesión."},
        {"p", "ninguna", "state_conflict", 409, "El chat principal no se mueve a una sesión."},
        {"ninguno", "ninguna", "not_found", 404, "Este chat no existe."},
        {"ninguno", std::nullopt, "not_found", 404, "Este chat no existe."},
        {"x", "ninguna", "not_found", 404, "Esa sesión no existe."},
    };
    for (auto const& c : cases) {
        EXPECT_TRUE(testing::is_error(check_chat_move(*f.store, c.chat, c.session), c.code, c.status, c.message)) << c.chat;
        EXPECT_TRUE(testing::is_error(move_chat_to_session(*f.store, c.chat, c.session), c.code, c.status, c.message))
            << c.chat;
    }
    EXPECT_EQ(f.chats(), before);
    ZOLK_EXPECT_OK(check_chat_move(*f.store, "x", "b"));
    ZOLK_EXPECT_OK(check_chat_move(*f.store, "x", std::nullopt));
    EXPECT_EQ(f.chats(), before);
}

TEST(Projects, ReadProjectPicksTheCurrentObjectiveRevision)
{
    Fixture f;
    f.exec("INSERT INTO projects(id,name,origin,engine,objective_revision,paused_by_human) VALUES"
           "('import0','I','codex_import','codex',0,1),('import1','I','codex_import','codex',1,0),"
           "('rev2','R','person','codex',2,0),('zero','Z','person','codex',0,0),('null','N','person','codex',NULL,0),"
           "('real','R','person','codex',2.5,0),('text','T','person','codex','dos',0),('other','O','person','otro',1,0);"
           "INSERT INTO objectives(project_id,revision,text) VALUES('import1',1,'uno'),('rev2',1,'viejo'),"
           "('null',1,'nulo'),('real',1,'real'),('text',1,'texto'),('other',1,'otro'),('real',2,'no')");

    auto import0 = ZOLK_ASSERT_OK(read_project(*f.store, "import0"));
    EXPECT_TRUE(import0["objective"].is_null());
    EXPECT_EQ(import0["paused_by_human"], true);

    for (auto [id, text] : {std::pair{"import1", "uno"}, {"null", "nulo"}, {"real", "real"}, {"text", "texto"}}) {
        auto project = ZOLK_ASSERT_OK(read_project(*f.store, id));
        EXPECT_EQ(project["objective"]["text"], text) << id;
        EXPECT_EQ(project["objective"]["revision"], 1) << id;
        EXPECT_EQ(project["paused_by_human"], false) << id;
    }
    for (auto id : {"rev2", "zero"})
        EXPECT_TRUE(testing::is_error(read_project(*f.store, id), "objective_missing", 500,
                                      "El objetivo guardado requiere recuperación."))
            << id;
    for (auto id : {"other", "ninguno"})
        EXPECT_TRUE(testing::is_error(read_project(*f.store, id), "not_found", 404,
                                      "Este proyecto no existe en el motor real."))
            << id;
}

}  // namespace
}  // namespace zolk::app_store

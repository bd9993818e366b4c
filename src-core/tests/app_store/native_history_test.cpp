#include "app_store/native_history.hpp"

#include <gtest/gtest.h>

#include "app_store/app_store.hpp"
#include "app_store/rows.hpp"
#include "foundation/clock.hpp"
#include "foundation/sha256.hpp"
#include "foundation/uuid.hpp"
#include "sqlite/transaction.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::app_store {
namespace {

constexpr std::string_view kChat = "chat-a";
constexpr std::string_view kThread = "thread-a";
constexpr std::string_view kOpA = "0b9f4b1e-5d2c-4c1a-9f00-00000000000a";
constexpr std::string_view kOpB = "0b9f4b1e-5d2c-4c1a-9f00-00000000000b";
constexpr double kNow = 1'700'000'000.0;

struct Fixture {
    testing::TempDir dir;
    ManualClock clock{static_cast<std::int64_t>(kNow * 1000)};
    std::shared_ptr<AppStore> store = must(open_app_store(dir / "app.sqlite3", {.clock = &clock}), "open store");

    Fixture() { add_chat(kChat, kThread); }

    void exec(std::string const& sql)
    {
        auto lock = must(store->lock(), "lock");
        must(lock->exec(sql), "fixture sql");
    }
    void add_chat(std::string_view id, std::optional<std::string_view> thread)
    {
        auto lock = must(store->lock(), "lock");
        must(lock->execute("INSERT INTO desktop_chats(id,name,thread_id,created_at,updated_at) VALUES(?1,'c',?2,1,1)",
                           id, thread),
             "chat");
    }
    // A person's send as the send path writes it: operation and message share the id, no item, no turn on the
    // message; the operation's turn is bound later.
    void add_send(std::string_view op, std::string_view body, std::optional<std::string_view> turn,
                  std::string_view status = "running", double at = 10)
    {
        auto lock = must(store->lock(), "lock");
        must(lock->execute("INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,turn_id,created_at,"
                           "updated_at) VALUES(?1,?2,'turn','h',?3,?4,?5,?5)",
                           op, kChat, status, turn, at),
             "action");
        must(lock->execute("INSERT INTO desktop_messages(id,chat_id,role,body,item_id,turn_id,origin,created_at) "
                           "VALUES(?1,?2,'user',?3,NULL,NULL,'user',?4)",
                           op, kChat, body, at),
             "message");
    }
    Json messages()
    {
        auto lock = must(store->lock(), "lock");
        return must(query_json(lock.db(),
                               "SELECT id,role,body,item_id,turn_id,origin,created_at FROM desktop_messages "
                               "WHERE chat_id=?1 ORDER BY created_at,rowid",
                               kChat),
                    "messages");
    }
    Json message_with_item(std::string_view item)
    {
        for (auto const& row : messages())
            if (json_string_member(row, "item_id") == item)
                return row;
        return nullptr;
    }
};

std::string cache_id(std::string_view item)
{
    return "native-cache-" + sha256_hex(std::string(kChat) + ":" + std::string(item));
}

Json message(std::string const& item, std::string const& turn, std::string const& role, std::string const& body,
             std::optional<std::string_view> client_id = std::nullopt)
{
    Json m = {{"item_id", item}, {"id", item}, {"turn_id", turn}, {"source", "native_history"}, {"role", role},
              {"body", body}};
    if (client_id)
        m["client_id"] = *client_id;
    return m;
}

Json history(Json messages, Json turns = Json::array({{{"id", "t1"}}, {{"id", "t2"}}}))
{
    return {{"source", "codex"}, {"confirmed", true}, {"messages", std::move(messages)}, {"turns", std::move(turns)}};
}

TEST(NativeHistory, ListsOnlyOpenMessagesThatNoItemHoldsYet)
{
    Fixture f;
    f.add_send(kOpA, "hola", std::nullopt, "running", 20);
    f.add_send(kOpB, "antes", std::nullopt, "approval_required", 10);
    f.add_send("op-done", "hecho", std::nullopt, "completed", 5);
    f.add_send("op-held", "con elemento", std::nullopt, "sent", 6);
    f.exec("UPDATE desktop_messages SET item_id='i9' WHERE id='op-held'");

    auto listed = ZOLK_ASSERT_OK(list_open_user_messages(*f.store, kChat));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(json_string_member(listed[0], "id"), kOpB);
    Json const expected = {{"id", kOpA},          {"body", "hola"},      {"turn_id", nullptr},
                           {"operation_id", kOpA}, {"status", "running"}, {"created_at", 20.0},
                           {"role", "user"},       {"origin", "Zolk"},    {"source", "pending_local"}};
    EXPECT_TRUE(json_strict_equal(listed[1], expected)) << listed[1].dump();

    EXPECT_TRUE(testing::is_error(list_open_user_messages(*f.store, "nope"), "not_found", 404, "Este chat no existe."));
    // The listing names its index: without it the query fails instead of silently choosing another plan.
    f.exec("DROP INDEX desktop_actions_chat_status");
    EXPECT_TRUE(testing::is_error_code(list_open_user_messages(*f.store, kChat), "storage_error"));
}

TEST(NativeHistory, RefusesAMalformedReadBeforeTouchingTheStore)
{
    Fixture f;
    auto with = [](Json read, char const* key, Json value) {
        read[key] = std::move(value);
        return read;
    };
    auto with_message = [](char const* key, Json value) {
        Json m = message("i1", "t1", "user", "x");
        if (value.is_null())
            m.erase(key);
        else
            m[key] = std::move(value);
        return history(Json::array({m}));
    };
    Json const good = history(Json::array({message("i1", "t1", "assistant", "x")}));
    std::string const long_id(201, 'x');
    struct Case {
        Json read;
        char const* code;
        char const* message;
    };
    char const* const kNotConfirmed = "Falta una lectura nativa confirmada del historial.";
    char const* const kNotOfRead = "El mensaje no corresponde al historial nativo confirmado.";
    char const* const kBadContent = "El contenido nativo no es válido.";
    Case const cases[] = {
        {with(good, "confirmed", false), "invalid_input", kNotConfirmed},
        {with(good, "confirmed", 1), "invalid_input", kNotConfirmed},
        {with(good, "source", "native_history"), "invalid_input", kNotConfirmed},
        {Json::array(), "invalid_input", kNotConfirmed},
        {with(good, "messages", Json::object()), "invalid_input", "El historial nativo no contiene mensajes válidos."},
        {with(good, "turns", nullptr), "invalid_input", "El historial nativo no contiene turnos válidos."},
        {history(Json::array(), Json::array({{{"id", ""}}})), "invalid_input", "El turno nativo no es válido."},
        {history(Json::array(), Json::array({{{"id", long_id}}})), "invalid_input", "El turno nativo no es válido."},
        {history(Json::array(), Json::array({{{"id", "t\xC2\x85"}}})), "invalid_input", "El turno nativo no es válido."},
        {history(Json::array(), Json::array({{{"id", "t1"}}, {{"id", "t1"}}})), "state_conflict",
         "La lectura repite un identificador de turno."},
        {history(Json::array({message(long_id, "t1", "user", "x")})), "invalid_input", "El elemento nativo no es válido."},
        {with_message("turn_id", 7), "invalid_input", "Falta el turno del mensaje nativo."},
        {with_message("id", "other"), "state_conflict", kNotOfRead},
        {with_message("id", nullptr), "state_conflict", kNotOfRead},
        {with_message("source", "codex"), "state_conflict", kNotOfRead},
        {with_message("turn_id", "t9"), "state_conflict", kNotOfRead},
        {history(Json::array({message("i1", "t1", "user", "x"), message("i1", "t2", "assistant", "y")})),
         "state_conflict", kNotOfRead},
        {with_message("role", "system"), "invalid_input", kBadContent},
        {with_message("body", nullptr), "invalid_input", kBadContent},
        {with_message("body", std::string(500'001, 'a')), "invalid_input", kBadContent},
    };
    for (auto const& c : cases) {
        // The chat does not exist: only a check made before the store is consulted can answer these.
        auto const status = std::string_view(c.code) == "invalid_input" ? 400 : 409;
        EXPECT_TRUE(testing::is_error(apply_native_history(*f.store, "missing", kThread, c.read), c.code, status,
                                      c.message))
            << c.read.dump().substr(0, 200);
    }
    EXPECT_TRUE(f.messages().empty());
}

TEST(NativeHistory, RefusesAReadOfAnotherThreadOrChat)
{
    Fixture f;
    f.add_chat("unbound", std::nullopt);
    Json const read = history(Json::array({message("i1", "t1", "assistant", "x")}));
    char const* const kOtherThread = "El historial pertenece a otro hilo; no se sustituirá el vínculo.";
    EXPECT_TRUE(testing::is_error(apply_native_history(*f.store, "missing", kThread, read), "not_found", 404,
                                  "Este chat no existe."));
    EXPECT_TRUE(testing::is_error(apply_native_history(*f.store, kChat, "thread-b", read), "state_conflict", 409,
                                  kOtherThread));
    EXPECT_TRUE(testing::is_error(apply_native_history(*f.store, "unbound", kThread, read), "state_conflict", 409,
                                  kOtherThread));
    EXPECT_TRUE(f.messages().empty());
}

TEST(NativeHistory, MatchesThePersonsMessageByClientIdAndStampsReadOrder)
{
    Fixture f;
    f.add_send(kOpA, "local text", "t1");
    Json const read = history(Json::array({message("u1", "t1", "user", "engine text", kOpA),
                                           message("a1", "t1", "assistant", std::string(500'000, 'a')),
                                           message("a2", "t2", "assistant", "dos")}));
    ZOLK_ASSERT_OK(apply_native_history(*f.store, kChat, kThread, read));

    auto rows = f.messages();
    ASSERT_EQ(rows.size(), 3u);
    Json const person = {{"id", kOpA},      {"role", "user"},    {"body", "engine text"}, {"item_id", "u1"},
                         {"turn_id", "t1"}, {"origin", "user"}, {"created_at", kNow}};
    EXPECT_TRUE(json_strict_equal(rows[0], person)) << rows[0].dump();
    EXPECT_EQ(json_string_member(rows[1], "id"), cache_id("a1"));
    EXPECT_EQ(json_string_member(rows[1], "origin"), "native_history");
    EXPECT_EQ(json_string_member(rows[2], "id"), cache_id("a2"));
    EXPECT_EQ(json_string_member(rows[2], "role"), "assistant");
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_DOUBLE_EQ(rows[i]["created_at"].get<double>(), kNow + static_cast<double>(i) / 100'000.0) << i;
    EXPECT_LT(rows[1]["created_at"].get<double>(), rows[2]["created_at"].get<double>());
    EXPECT_TRUE(ZOLK_ASSERT_OK(list_open_user_messages(*f.store, kChat)).empty());
}

TEST(NativeHistory, MatchesByTurnOnlyWhenTheTurnHoldsOneUserMessage)
{
    Fixture f;
    f.add_send(kOpA, "a", "t1");
    f.add_send(kOpB, "b", "t2");
    Json const read = history(Json::array({message("u1", "t1", "user", "uno"), message("u2", "t2", "user", "dos"),
                                           message("u3", "t2", "user", "tres")}));
    ZOLK_ASSERT_OK(apply_native_history(*f.store, kChat, kThread, read));

    EXPECT_EQ(json_string_member(f.message_with_item("u1"), "id"), kOpA);
    // Two user messages in t2 and no client id: neither is taken for the person's message.
    EXPECT_EQ(json_string_member(f.message_with_item("u2"), "id"), cache_id("u2"));
    EXPECT_EQ(json_string_member(f.message_with_item("u3"), "id"), cache_id("u3"));
    EXPECT_EQ(json_string_member(f.message_with_item("u3"), "origin"), "native_history");
    EXPECT_EQ(f.messages().size(), 4u);
}

TEST(NativeHistory, UnboundOperationWaitsAndIsMatchedOnceBound)
{
    Fixture f;
    f.add_send(kOpA, "local", std::nullopt);
    Json const read = history(Json::array({message("u1", "t1", "user", "engine", kOpA)}));
    ZOLK_ASSERT_OK(apply_native_history(*f.store, kChat, kThread, read));
    EXPECT_EQ(json_string_member(f.message_with_item("u1"), "id"), cache_id("u1"));
    EXPECT_EQ(ZOLK_ASSERT_OK(list_open_user_messages(*f.store, kChat)).size(), 1u);

    // Once bound, the next read moves the item onto the person's message and drops the engine's copy.
    f.exec(std::string("UPDATE desktop_actions SET turn_id='t1' WHERE id='") + std::string(kOpA) + "'");
    ZOLK_ASSERT_OK(apply_native_history(*f.store, kChat, kThread, read));
    auto rows = f.messages();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(json_string_member(rows[0], "id"), kOpA);
    EXPECT_EQ(json_string_member(rows[0], "item_id"), "u1");
    EXPECT_EQ(json_string_member(rows[0], "origin"), "user");
    EXPECT_EQ(json_string_member(rows[0], "body"), "engine");
}

TEST(NativeHistory, RefusesAnOperationBoundToAnotherTurn)
{
    Fixture f;
    f.add_send(kOpA, "local", "t2");
    Json const read = history(Json::array({message("u1", "t1", "user", "engine", kOpA)}));
    EXPECT_TRUE(testing::is_error(apply_native_history(*f.store, kChat, kThread, read), "state_conflict", 409,
                                  "La entrada local conserva otro turno confirmado."));
}

TEST(NativeHistory, ReapplyingTheSameReadLeavesTheSameRows)
{
    Fixture f;
    f.add_send(kOpA, "local", "t1");
    Json const read = history(Json::array({message("u1", "t1", "user", "engine"), message("a1", "t1", "assistant", "r"),
                                           message("a2", "t2", "assistant", "s")}));
    ZOLK_ASSERT_OK(apply_native_history(*f.store, kChat, kThread, read));
    auto const first = f.messages();
    ZOLK_ASSERT_OK(apply_native_history(*f.store, kChat, kThread, read));
    EXPECT_TRUE(json_strict_equal(f.messages(), first)) << f.messages().dump();
    EXPECT_EQ(first.size(), 3u);
}

TEST(NativeHistory, StreamedItemKeepsItsRowWhenAReadConfirmsIt)
{
    Fixture f;
    {
        auto lock = ZOLK_ASSERT_OK(f.store->lock());
        auto tx = ZOLK_ASSERT_OK(sqlite::Transaction::begin_immediate(lock.db()));
        ZOLK_ASSERT_OK(upsert_engine_message(lock.db(), f.clock, kChat, "parcial", "a1", "t1"));
        f.clock.advance_ms(5000);
        ZOLK_ASSERT_OK(upsert_engine_message(lock.db(), f.clock, kChat, "completo", "a1", std::nullopt));
        ZOLK_ASSERT_OK(tx.commit());
    }
    auto streamed = f.messages();
    ASSERT_EQ(streamed.size(), 1u);
    // Repeated events of one item change only its body.
    EXPECT_EQ(json_string_member(streamed[0], "body"), "completo");
    EXPECT_EQ(json_string_member(streamed[0], "origin"), "codex");
    EXPECT_EQ(json_string_member(streamed[0], "turn_id"), "t1");
    EXPECT_DOUBLE_EQ(streamed[0]["created_at"].get<double>(), kNow);
    EXPECT_TRUE(is_uuid_text(streamed[0]["id"].get<std::string>()));

    ZOLK_ASSERT_OK(apply_native_history(*f.store, kChat, kThread,
                                        history(Json::array({message("a1", "t2", "assistant", "final")}))));
    auto rows = f.messages();
    ASSERT_EQ(rows.size(), 1u);
    Json const expected = {{"id", streamed[0]["id"]}, {"role", "assistant"},        {"body", "final"},
                           {"item_id", "a1"},         {"turn_id", "t2"},            {"origin", "native_history"},
                           {"created_at", kNow + 5}};
    EXPECT_TRUE(json_strict_equal(rows[0], expected)) << rows[0].dump();
}

TEST(NativeHistory, ItemHeldByAPersonsRowRefusesTheWholeRead)
{
    Fixture f;
    f.add_send(kOpA, "mine", std::nullopt);
    f.exec(std::string("UPDATE desktop_messages SET item_id='held' WHERE id='") + std::string(kOpA) + "'");
    auto const before = f.messages();
    Json const read = history(Json::array({message("a1", "t1", "assistant", "first"),
                                           message("held", "t1", "assistant", "takes it")}));
    EXPECT_TRUE(testing::is_error(apply_native_history(*f.store, kChat, kThread, read), "state_conflict", 409,
                                  "El elemento colisiona con un registro local; no se sobrescribirá."));
    // The first message, written before the collision, is rolled back with the rest.
    EXPECT_TRUE(json_strict_equal(f.messages(), before)) << f.messages().dump();
}

TEST(NativeHistory, EngineMessageRefusesBadInputWithoutWriting)
{
    Fixture f;
    auto lock = ZOLK_ASSERT_OK(f.store->lock());
    auto& db = lock.db();
    char const* const kBad = "El mensaje del motor no es válido.";
    EXPECT_TRUE(testing::is_error(upsert_engine_message(db, f.clock, kChat, "x", "", std::nullopt), "invalid_input",
                                  400, kBad));
    EXPECT_TRUE(testing::is_error(upsert_engine_message(db, f.clock, kChat, "x", std::string(201, 'i'), std::nullopt),
                                  "invalid_input", 400, kBad));
    EXPECT_TRUE(testing::is_error(
        upsert_engine_message(db, f.clock, kChat, std::string(500'001, 'b'), "i1", std::nullopt), "invalid_input",
        400, kBad));
    EXPECT_TRUE(testing::is_error(upsert_engine_message(db, f.clock, "missing", "x", "i1", std::nullopt),
                                  "not_found", 404, "Este chat no existe."));
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(*ZOLK_ASSERT_OK(db.query_int64("SELECT COUNT(*) FROM desktop_messages")), 0);
    ZOLK_ASSERT_OK(upsert_engine_message(db, f.clock, kChat, std::string(500'000, 'b'), std::string(200, 'i'),
                                         std::nullopt));
}

}  // namespace
}  // namespace zolk::app_store

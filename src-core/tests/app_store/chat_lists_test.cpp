#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "app_store/app_store.hpp"
#include "app_store/chat_lists.hpp"
#include "app_store/rows.hpp"
#include "app_store/store_reads.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::app_store {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    testing::TempDir dir;
    std::shared_ptr<AppStore> store = must(open_app_store(dir / "core" / "app.sqlite3"), "open store");

    void exec(std::string_view sql)
    {
        auto lock = must(store->lock(), "lock");
        ASSERT_TRUE(lock->exec(sql).has_value()) << sql;
    }
};

std::string ids_of(Json const& rows)
{
    std::string out;
    for (auto const& row : rows)
        out += (out.empty() ? "" : ",") + row["id"].get<std::string>();
    return out;
}

TEST(ChatLists, EmptyStoreListsThreeEmptyArrays)
{
    Fixture f;
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(list_chats_projects_sessions(*f.store))),
              R"({"chats":[],"projects":[],"sessions":[]})");
}

TEST(ChatLists, PinnedChatsFirstEngineProjectsOnlySessionsOldestFirst)
{
    Fixture f;
    f.exec("INSERT INTO desktop_chats(id,name,pinned,created_at,updated_at) VALUES"
           "('old-pinned','a',1,1,1),('mid','b',0,1,5),('new','c',0,1,9),('pinned','d',1,1,3);"
           "INSERT INTO projects(id,engine,updated_at) VALUES('p1','codex',1),('p2','codex',2),('p3','otro',3);"
           "INSERT INTO sessions(id,name,created_at,updated_at) VALUES('s-z','Z',2,2),('s-b','B',1,1),('s-a','A',2,2)");
    auto lists = ZOLK_ASSERT_OK(list_chats_projects_sessions(*f.store));
    EXPECT_EQ(ids_of(lists["chats"]), "pinned,old-pinned,new,mid");
    EXPECT_EQ(lists["chats"][0]["pinned"], true);
    EXPECT_EQ(ids_of(lists["projects"]), "p2,p1");
    EXPECT_EQ(ids_of(lists["sessions"]), "s-b,s-z,s-a");
    EXPECT_FALSE(lists["sessions"][0].contains("chats"));
}

TEST(ChatLookups, MissingChatsAreNotFoundEmptyOrNone)
{
    Fixture f;
    f.exec("INSERT INTO desktop_chats(id,name,created_at,updated_at,integrated_routine) VALUES"
           "('c','x',1,1,'rutina'),('d','y',1,1,NULL);"
           "INSERT INTO desktop_messages(id,chat_id,role,body,origin,created_at) VALUES"
           "('m-late','c','user','3','user',5),('m-b','c','user','1','user',3),('m-a','c','user','2','user',5),"
           "('m-other','d','user','4','user',1)");
    ZOLK_EXPECT_OK(require_chat_exists(*f.store, "c"));
    EXPECT_TRUE(testing::is_error(require_chat_exists(*f.store, "ninguno"), "not_found", 404, "Este chat no existe."));

    EXPECT_EQ(ids_of(ZOLK_ASSERT_OK(list_chat_messages(*f.store, "c"))), "m-b,m-late,m-a");
    EXPECT_EQ(compact_json(ZOLK_ASSERT_OK(list_chat_messages(*f.store, "ninguno"))), "[]");

    EXPECT_EQ(ZOLK_ASSERT_OK(read_chat_integrated_routine(*f.store, "c")), std::optional<std::string>("rutina"));
    EXPECT_EQ(ZOLK_ASSERT_OK(read_chat_integrated_routine(*f.store, "d")), std::nullopt);
    EXPECT_EQ(ZOLK_ASSERT_OK(read_chat_integrated_routine(*f.store, "ninguno")), std::nullopt);
}

TEST(ChatFingerprint, ExactFormOfPresentAndMissingChats)
{
    Fixture f;
    f.exec("INSERT INTO desktop_chats(id,name,created_at,updated_at) VALUES('c','Plan',1,2.5);"
           "INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,created_at,updated_at) VALUES"
           "('o1','gone','turn','h','completed',1,3),('o2','gone','turn','h','completed',1,2.75);"
           "INSERT INTO desktop_messages(id,chat_id,role,body,origin,created_at) VALUES('m','gone','user','b','user',4.25);"
           "INSERT INTO zolk_history_chats(chat_id,thread_id,stale,event_cursor,filled_at) VALUES('gone','t',1,7,9.5)");
    EXPECT_EQ(ZOLK_ASSERT_OK(chat_fingerprint(*f.store, "c")), "Plan|ready|2.5||#0:0#0:0#0#");
    EXPECT_EQ(ZOLK_ASSERT_OK(chat_fingerprint(*f.store, "gone")), "#2:3.0#1:4.25#0#1:7:9.5");
}

TEST(ChatFingerprint, ChangesWithEveryChangeOfTheChatAndNotWithReads)
{
    Fixture f;
    f.exec("INSERT INTO desktop_chats(id,name,created_at,updated_at) VALUES('c','Plan',1,2),('d','Otro',1,2);"
           "INSERT INTO sessions(id,name,created_at,updated_at) VALUES('s','S',1,1)");
    auto read_everything = [&] {
        ZOLK_ASSERT_OK(list_chats_projects_sessions(*f.store));
        ZOLK_ASSERT_OK(list_chat_messages(*f.store, "c"));
        ZOLK_ASSERT_OK(read_chat_integrated_routine(*f.store, "c"));
        ZOLK_ASSERT_OK(require_chat_exists(*f.store, "c"));
        auto lock = ZOLK_ASSERT_OK(f.store->lock());
        ZOLK_ASSERT_OK(read_chat_detail(lock.db(), "c", WithMessages::Yes));
    };
    std::string before = ZOLK_ASSERT_OK(chat_fingerprint(*f.store, "c"));
    char const* const changes[] = {
        "UPDATE desktop_chats SET name='Nuevo' WHERE id='c'",
        "UPDATE desktop_chats SET state='working' WHERE id='c'",
        "UPDATE desktop_chats SET updated_at=2.5 WHERE id='c'",
        "UPDATE desktop_chats SET thread_id='t' WHERE id='c'",
        "UPDATE desktop_chats SET session_id='s' WHERE id='c'",
        "INSERT INTO desktop_actions(id,chat_id,kind,payload_hash,status,created_at,updated_at) "
        "VALUES('o','c','turn','h','sent',3,3)",
        "UPDATE desktop_actions SET status='running',updated_at=4 WHERE id='o'",
        "INSERT INTO desktop_messages(id,chat_id,role,body,origin,created_at) VALUES('m','c','user','b','user',1)",
        "INSERT INTO desktop_activity(chat_id,kind,text,created_at) VALUES('c','turn/started','',1)",
        "INSERT INTO zolk_history_chats(chat_id,thread_id,filled_at) VALUES('c','t',5)",
        "UPDATE zolk_history_chats SET stale=1 WHERE chat_id='c'",
        "UPDATE zolk_history_chats SET event_cursor=3 WHERE chat_id='c'",
        "UPDATE zolk_history_chats SET filled_at=6 WHERE chat_id='c'",
    };
    for (auto const* sql : changes) {
        f.exec(sql);
        auto const after = ZOLK_ASSERT_OK(chat_fingerprint(*f.store, "c"));
        EXPECT_NE(after, before) << sql;
        read_everything();
        EXPECT_EQ(ZOLK_ASSERT_OK(chat_fingerprint(*f.store, "c")), after) << sql;
        before = after;
    }
    // Rows of another chat are not part of this one.
    f.exec("INSERT INTO desktop_messages(id,chat_id,role,body,origin,created_at) VALUES('m2','d','user','b','user',9);"
           "INSERT INTO desktop_activity(chat_id,kind,text,created_at) VALUES('d','turn/started','',9);"
           "UPDATE desktop_chats SET name='Cambiado' WHERE id='d'");
    EXPECT_EQ(ZOLK_ASSERT_OK(chat_fingerprint(*f.store, "c")), before);
}

TEST(ConnectionCounters, TotalChangesCountsRowsWrittenOnly)
{
    Fixture f;
    auto const start = ZOLK_ASSERT_OK(app_store_total_changes(*f.store));
    ZOLK_ASSERT_OK(list_chats_projects_sessions(*f.store));
    EXPECT_EQ(ZOLK_ASSERT_OK(app_store_total_changes(*f.store)), start);
    f.exec("INSERT INTO sessions(id,name,created_at,updated_at) VALUES('a','A',1,1),('b','B',1,1)");
    EXPECT_EQ(ZOLK_ASSERT_OK(app_store_total_changes(*f.store)), start + 2);

    // The miss counter is read as it stands, never reset by reading it.
    auto const misses = app_store_cache_misses(*f.store);
    EXPECT_GE(app_store_cache_misses(*f.store), misses);
}

TEST(ConnectionCounters, PoisonedLockIsStorageBusyExceptForCacheMisses)
{
    Fixture f;
    try {
        auto lock = f.store->lock();
        throw std::runtime_error("holder ended abnormally");
    } catch (std::runtime_error const&) {
    }
    EXPECT_EQ(app_store_cache_misses(*f.store), 0u);
    auto const busy = [](auto const& result) {
        return testing::is_error(result, "storage_busy", 503, "El almacenamiento requiere recuperar la sesión.");
    };
    EXPECT_TRUE(busy(app_store_total_changes(*f.store)));
    EXPECT_TRUE(busy(list_chats_projects_sessions(*f.store)));
    EXPECT_TRUE(busy(require_chat_exists(*f.store, "c")));
    EXPECT_TRUE(busy(list_chat_messages(*f.store, "c")));
    EXPECT_TRUE(busy(read_chat_integrated_routine(*f.store, "c")));
    EXPECT_TRUE(busy(chat_fingerprint(*f.store, "c")));
}

}  // namespace
}  // namespace zolk::app_store

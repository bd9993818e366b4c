#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app_store/app_store.hpp"
#include "app_store/rows.hpp"
#include "app_store/store_backups.hpp"
#include "sqlite/transaction.hpp"
#include "support/result_assertions.hpp"
#include "support/source_tree.hpp"
#include "support/temp_dir.hpp"

namespace zolk::app_store {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    testing::TempDir dir;
    fs::path path = dir / "core" / "app.sqlite3";
};

Json query(AppStore& store, std::string_view sql)
{
    auto lock = store.lock();
    EXPECT_TRUE(lock.has_value());
    auto rows = query_json(lock->db(), sql);
    EXPECT_TRUE(rows.has_value()) << sql;
    return rows ? *rows : Json();
}

std::string text_of(sqlite::Database& db, std::string_view sql)
{
    auto value = db.query_text(sql);
    return value && *value ? **value : std::string("<none>");
}

std::size_t backup_file_count(fs::path const& path) { return list_store_backups(path).size(); }

std::set<std::string> column_set(sqlite::Database& db, std::string const& table)
{
    std::set<std::string> names;
    auto rows = query_json(db, "SELECT name FROM pragma_table_info(?1)", std::string_view(table));
    for (auto const& row : *rows)
        names.insert(row["name"].get<std::string>());
    return names;
}

TEST(StoreOpen, NewFileGetsTheWholeSchemaInWalWithoutABackup)
{
    Fixture f;
    auto store = ZOLK_ASSERT_OK(open_app_store(f.path));
    auto tables = query(*store, "SELECT name FROM sqlite_master WHERE type='table' AND name<>'sqlite_sequence'");
    EXPECT_EQ(tables.size(), 32u);
    auto indexes = query(*store, "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_autoindex%'");
    EXPECT_EQ(indexes.size(), 21u);
    auto lock = ZOLK_ASSERT_OK(store->lock());
    EXPECT_EQ(text_of(lock.db(), "PRAGMA journal_mode"), "wal");
    auto chats = column_set(lock.db(), "desktop_chats");
    for (auto name : {"cwd", "session_id", "integrated_routine", "opened_by", "regent", "name_by", "regent_daily_max",
                      "created_by"})
        EXPECT_TRUE(chats.contains(name)) << name;
    EXPECT_EQ(backup_file_count(f.path), 0u);
    EXPECT_FALSE(store->migration_backup().has_value());
}

TEST(StoreOpen, EmptyFileCountsAsNewAndCurrentReopenMakesNoBackup)
{
    Fixture f;
    fs::create_directories(f.path.parent_path());
    std::ofstream(f.path).close();
    std::int64_t version = 0;
    {
        auto store = ZOLK_ASSERT_OK(open_app_store(f.path));
        auto lock = ZOLK_ASSERT_OK(store->lock());
        version = *ZOLK_ASSERT_OK(lock->query_int64("PRAGMA schema_version"));
    }
    auto store = ZOLK_ASSERT_OK(open_app_store(f.path));
    auto lock = ZOLK_ASSERT_OK(store->lock());
    EXPECT_EQ(*ZOLK_ASSERT_OK(lock->query_int64("PRAGMA schema_version")), version);
    EXPECT_EQ(backup_file_count(f.path), 0u);
}

TEST(StoreOpen, OlderDatabaseIsCopiedAndVerifiedBeforeItIsMigrated)
{
    Fixture f;
    fs::create_directories(f.path.parent_path());
    ASSERT_TRUE(testing::run_sqlite3_script(f.path, testing::source_path("src-core/tests/app_store/fixtures/older_app_store.sql")));

    auto store = ZOLK_ASSERT_OK(open_app_store(f.path));
    ASSERT_TRUE(store->migration_backup().has_value());
    auto const backup = *store->migration_backup();
    auto const name = backup.filename().string();
    EXPECT_TRUE(name.starts_with("app.sqlite3.before-core-") && name.ends_with(".sqlite3")) << name;
    EXPECT_EQ(name.size(), std::string("app.sqlite3.before-core-").size() + 36 + std::string(".sqlite3").size());

    {
        // The copy holds the database as it was before the migration.
        auto copy = ZOLK_ASSERT_OK(sqlite::Database::open(backup, sqlite::OpenMode::ReadOnly));
        EXPECT_FALSE(column_set(copy, "desktop_chats").contains("regent"));
        EXPECT_EQ(text_of(copy, "SELECT status FROM desktop_actions WHERE id='op-running'"), "running");
    }

    auto lock = ZOLK_ASSERT_OK(store->lock());
    EXPECT_TRUE(column_set(lock.db(), "desktop_chats").contains("regent"));
    EXPECT_TRUE(column_set(lock.db(), "projects").contains("folder_path"));
    EXPECT_EQ(text_of(lock.db(), "SELECT payload||provenance||visibility FROM desktop_activity"), "{}{}public");

    // Codex projects became sessions (trimmed name, or "Sesión" and the open time), their chats joined them.
    auto sessions = *query_json(lock.db(), "SELECT id,name FROM sessions ORDER BY id");
    EXPECT_EQ(compact_json(sessions),
              R"([{"id":"p-blank","name":"Sesión"},{"id":"p-codex","name":"Informe anual"}])");
    EXPECT_EQ(text_of(lock.db(), "SELECT session_id FROM desktop_chats WHERE id='c-work'"), "p-codex");
    EXPECT_EQ(text_of(lock.db(), "SELECT COUNT(*) FROM session_sources"), "2");

    // Operations cut by the crash are uncertain; their chats too, unless paused.
    auto statuses = *query_json(lock.db(), "SELECT id,status FROM desktop_actions ORDER BY id");
    EXPECT_EQ(compact_json(statuses),
              R"([{"id":"op-approval","status":"approval_required"},{"id":"op-conflict","status":"uncertain"},)"
              R"({"id":"op-done","status":"completed"},{"id":"op-paused","status":"uncertain"},)"
              R"({"id":"op-prepared","status":"uncertain"},{"id":"op-running","status":"uncertain"}])");
    auto chats = *query_json(lock.db(), "SELECT id,state FROM desktop_chats ORDER BY id");
    EXPECT_EQ(compact_json(chats),
              R"([{"id":"c-approval","state":"approval_required"},{"id":"c-paused","state":"paused"},)"
              R"({"id":"c-ready","state":"uncertain"},{"id":"c-work","state":"uncertain"}])");
    EXPECT_EQ(store->unsettled_ids(), (std::vector<std::string>{"op-paused", "op-prepared", "op-running"}));
}

TEST(StoreOpen, KeepsOnlyTheThreeNewestBackups)
{
    Fixture f;
    fs::create_directories(f.path.parent_path());
    ASSERT_TRUE(testing::run_sqlite3_script(f.path, testing::source_path("src-core/tests/app_store/fixtures/older_app_store.sql")));
    auto const old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
    std::vector<fs::path> older;
    for (int i = 0; i < 4; ++i) {
        auto p = f.path.parent_path() / ("app.sqlite3.before-core-old" + std::to_string(i) + ".sqlite3");
        std::ofstream(p) << "x";
        fs::last_write_time(p, old_time + std::chrono::minutes(i));
        older.push_back(p);
    }
    auto const unrelated = f.path.parent_path() / "other.before-core-x.sqlite3";
    std::ofstream(unrelated) << "x";

    auto store = ZOLK_ASSERT_OK(open_app_store(f.path));
    auto const kept = list_store_backups(f.path);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].path, *store->migration_backup());
    EXPECT_EQ(kept[1].path, older[3]);
    EXPECT_EQ(kept[2].path, older[2]);
    EXPECT_TRUE(fs::exists(unrelated));
}

// Runs `body` in a child process and answers its exit code (or -signal).
template <class Body>
int in_child(Body body)
{
    pid_t const pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(StoreOpen, MigrationIsRefusedWhenTheCopyFailsAndTheDatabaseStaysAsItWas)
{
    Fixture f;
    fs::create_directories(f.path.parent_path());
    ASSERT_TRUE(testing::run_sqlite3_script(f.path, testing::source_path("src-core/tests/app_store/fixtures/older_app_store.sql")));
    {
        // Pad the database so that a whole copy cannot fit under the file-size limit set below, while the
        // migration's own small writes would.
        auto db = ZOLK_ASSERT_OK(sqlite::Database::open(f.path, sqlite::OpenMode::ReadWrite));
        ZOLK_ASSERT_OK(db.exec("CREATE TABLE padding(b); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                               "WHERE i<200) INSERT INTO padding SELECT randomblob(4000) FROM n;"));
    }
    auto const size_before = fs::file_size(f.path);

    int const code = in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto store = open_app_store(f.path);
        if (store)
            return 0;
        return store.error().code == "storage_error" || store.error().code == "backup_invalid" ? 10 : 20;
    });
    EXPECT_EQ(code, 10);

    EXPECT_EQ(fs::file_size(f.path), size_before);
    for (auto const& entry : fs::directory_iterator(f.path.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find("before-core"), std::string::npos) << entry.path();
    auto db = ZOLK_ASSERT_OK(sqlite::Database::open(f.path, sqlite::OpenMode::ReadOnly));
    EXPECT_FALSE(column_set(db, "desktop_chats").contains("regent"));
    EXPECT_EQ(text_of(db, "SELECT status FROM desktop_actions WHERE id='op-running'"), "running");
    EXPECT_EQ(text_of(db, "SELECT COUNT(*) FROM sqlite_master WHERE name='sessions'"), "0");
}

TEST(StoreOpen, WriterKilledMidTransactionLeavesNothingHalfWrittenAndIsRepaired)
{
    Fixture f;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t const pid = ::fork();
    if (pid == 0) {
        auto store = open_app_store(f.path);
        if (!store)
            ::_exit(1);
        auto locked = (*store)->lock();
        auto& db = locked->db();
        (void)db.execute("INSERT INTO desktop_chats(id,name,state,created_at,updated_at) VALUES('c','C','working',1,1)");
        (void)db.execute("INSERT INTO desktop_actions VALUES('op1','c','turn','h','running','t1',NULL,1,1)");
        auto tx = sqlite::Transaction::begin_immediate(db);
        (void)db.execute("INSERT INTO desktop_actions VALUES('op2','c','turn','h','prepared',NULL,NULL,2,2)");
        (void)db.execute("INSERT INTO desktop_messages VALUES('op2','c','user','hola',NULL,NULL,'user',2)");
        char const byte = 'x';
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    auto store = ZOLK_ASSERT_OK(open_app_store(f.path));
    EXPECT_EQ(compact_json(query(*store, "SELECT id,status FROM desktop_actions")), R"([{"id":"op1","status":"uncertain"}])");
    EXPECT_EQ(query(*store, "SELECT * FROM desktop_messages").size(), 0u);
    EXPECT_EQ(compact_json(query(*store, "SELECT state FROM desktop_chats")), R"([{"state":"uncertain"}])");
    EXPECT_EQ(unsettled_count(*store), 1u);
}

TEST(StoreOpen, FolderThatCannotBeCreatedIsStorageUnavailable)
{
    testing::TempDir dir;
    std::ofstream(dir / "file") << "x";
    EXPECT_TRUE(testing::is_error(open_app_store(dir / "file" / "core" / "app.sqlite3"), "storage_unavailable", 500,
                                  "No se pudo preparar el almacenamiento de Zolk."));
}

TEST(StoreLock, PoisonedLockAnswersStorageBusyForGood)
{
    Fixture f;
    auto store = ZOLK_ASSERT_OK(open_app_store(f.path));
    try {
        auto lock = store->lock();
        throw std::runtime_error("holder ended abnormally");
    } catch (std::runtime_error const&) {
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(testing::is_error(store->lock(), "storage_busy", 503, "El almacenamiento requiere recuperar la sesión."));
}

TEST(Rows, BooleanColumnsAndParameterCountCheck)
{
    Fixture f;
    auto store = ZOLK_ASSERT_OK(open_app_store(f.path));
    auto lock = ZOLK_ASSERT_OK(store->lock());
    ZOLK_ASSERT_OK(lock->execute("INSERT INTO desktop_chats(id,name,pinned,created_at,updated_at) VALUES('c','C',1,1.5,2)"));
    auto rows = ZOLK_ASSERT_OK(query_json(lock.db(), "SELECT id,pinned,created_at FROM desktop_chats WHERE id=?1", "c"));
    EXPECT_EQ(compact_json(rows), R"([{"created_at":1.5,"id":"c","pinned":true}])");
    auto other = ZOLK_ASSERT_OK(query_json(lock.db(), "SELECT 0 AS pinned, 3 AS paused_by_human, x'00' AS b, 'a\xff' AS t"));
    EXPECT_EQ(compact_json(other), "[{\"b\":null,\"paused_by_human\":true,\"pinned\":false,\"t\":\"a\xEF\xBF\xBD\"}]");
    EXPECT_TRUE(testing::is_error_code(query_json(lock.db(), "SELECT ?1, ?2", "only one"), "storage_error"));
}

}  // namespace
}  // namespace zolk::app_store

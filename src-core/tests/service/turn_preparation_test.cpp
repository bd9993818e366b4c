#include "service/send/turn_preparation.hpp"

#include <variant>

#include <gtest/gtest.h>

#include "foundation/uuid.hpp"
#include "service/send/chat_send.hpp"
#include "service/send/fast_send.hpp"
#include "service/send/working_folder.hpp"
#include "send_path_fixture.hpp"

namespace zolk::service {
namespace {

namespace fs = std::filesystem;
namespace step = zolk::testing::fake_step;
using zolk::testing::is_error;
using zolk::testing::is_error_code;

constexpr std::string_view kGeneric = "No se pudo aplicar esta acción. El trabajo guardado se conserva.";

TEST(WorkingFolder, ComparesWholePathComponents)
{
    struct Case {
        char const* path;
        char const* root;
        bool beneath;
    };
    Case const cases[] = {
        {"/data/workspaces/chat-1", "/data/workspaces", true},
        {"/data/workspaces/a/b", "/data/workspaces/", true},
        {"/data/workspaces-old/chat-1", "/data/workspaces", false},
        {"/data/workspacesx", "/data/workspaces", false},
        {"/data/workspaces", "/data/workspaces", false},
        {"/data/workspaces/", "/data/workspaces", false},
        {"/data/workspaces/../secret", "/data/workspaces", false},
        {"/data", "/data/workspaces", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(path_is_beneath(c.path, c.root), c.beneath) << c.path << " in " << c.root;
}

struct WorkspaceFolder : ::testing::Test {
    fs::path root() const { return fs::canonical(dir.path()); }
    fs::path workspaces() const { return root() / "workspaces"; }
    zolk::testing::TempDir dir;
};

TEST_F(WorkspaceFolder, IsMadeOnlyBeneathTheWorkspacesFolder)
{
    fs::create_directories(workspaces());
    fs::create_directories(root() / "workspaces-evil");
    fs::create_directories(root() / "outside");
    // A link whose target shares the root's text as a prefix, and one that leaves the data root altogether.
    fs::create_directory_symlink(root() / "workspaces-evil", workspaces() / "evil");
    fs::create_directory_symlink(root() / "outside", workspaces() / "away");

    std::string const made = ZOLK_ASSERT_OK(make_workspace_folder(root(), "chat-1"));
    EXPECT_EQ(made, (workspaces() / "chat-1").string());
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(ZOLK_ASSERT_OK(make_workspace_folder(root(), "project-p1/sub")), (workspaces() / "project-p1" / "sub").string());

    for (std::string_view name : {"..", "../escape", "a/../../escape", "/etc", "", "evil", "away/sub", "evil/sub"})
        EXPECT_TRUE(is_error(make_workspace_folder(root(), name), "workspace_denied", 409, kGeneric)) << name;
    EXPECT_FALSE(fs::exists(root() / "escape"));
    EXPECT_FALSE(fs::exists(root() / "outside" / "sub"));
    EXPECT_FALSE(fs::exists(root() / "workspaces-evil" / "sub"));
}

TEST_F(WorkspaceFolder, AnImportedProjectsFolderCountsOnlyWhileItIsARealFolder)
{
    fs::create_directories(root() / "real");
    fs::create_directory_symlink(root() / "real", root() / "link");
    auto project = [&](std::string const& folder, std::string const& origin) {
        return std::optional<Json>(Json{{"folder_path", folder}, {"objective_origin", origin}});
    };
    std::string const real = (root() / "real").string();
    std::string const link = (root() / "link").string();
    std::string const gone = (root() / "gone").string();
    EXPECT_EQ(project_working_folder(project(real, "codex_import")), real);
    EXPECT_EQ(project_working_folder(project(link, "codex_import")), std::nullopt);
    EXPECT_EQ(project_working_folder(project(gone, "codex_import")), std::nullopt);
    EXPECT_EQ(project_working_folder(project(gone, "person")), gone);
    EXPECT_EQ(project_working_folder(std::nullopt), std::nullopt);
    EXPECT_EQ(workspace_folder_name(std::nullopt, "chat-1"), "chat-1");
    EXPECT_EQ(workspace_folder_name("p1", "chat-1"), "project-p1");
}

struct TurnPreparation : testing::SendPathFixture {
    Result<Json> prepare(std::string const& chat_id, std::string const& operation_id, IncludeChat include_chat)
    {
        Json const chat = ZOLK_ASSERT_OK(app_store::read_chat(service->store(), chat_id));
        attachments::AttachmentBuild build{.items = {Json{{"text", "Hola"}, {"type", "text"}}},
                                           .fingerprint = std::string(64, 'a')};
        return run(prepare_chat_turn(*service, chat_id, "Hola", operation_id, chat, build, include_chat));
    }
};

TEST_F(TurnPreparation, AChatWithoutAThreadGetsItsWorkspaceFolderAndANewThread)
{
    scenario.on("turn/start", {step::reply(testing::turn_answer("u1"))});
    start_engine();
    add_chat("chat-1", "");
    std::string const id = new_uuid_v4();
    Json const chat = ZOLK_ASSERT_OK(app_store::read_chat(service->store(), "chat-1"));
    auto const outcome = ZOLK_ASSERT_OK(run(send_chat_message(*service, "chat-1", body("Hola", id), chat,
                                                              CallerKind::person, AcceptEarly::No)));
    ASSERT_TRUE(std::holds_alternative<PreparedSend>(outcome));
    auto const& prepared = std::get<PreparedSend>(outcome);

    Json const answer = ZOLK_ASSERT_OK(run(start_prepared_send(*service, "chat-1", prepared.text, id, chat,
                                                               prepared.build, IncludeChat::No)));
    EXPECT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer["duplicate"], false);
    EXPECT_EQ(answer["operation"]["turn_id"], "u1");

    std::string const folder = (fs::canonical(dir.path()) / "workspaces" / "chat-1").string();
    auto const starts = sent("thread/start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["cwd"], folder);
    Json const row = rows("SELECT thread_id,cwd FROM desktop_chats WHERE id=?1", "chat-1")[0];
    EXPECT_EQ(row["cwd"], folder);
    EXPECT_TRUE(row["thread_id"].is_string());
    EXPECT_EQ(action(id)["status"], "running");
    EXPECT_EQ(rows("SELECT thread_id FROM zolk_engine_threads WHERE chat_id=?1", "chat-1")[0]["thread_id"],
              row["thread_id"]);
    // A thread this preparation started is resumed by the engine at the next message, not taken as hot.
    EXPECT_TRUE(harness->threads().hot_threads().empty());
}

TEST_F(TurnPreparation, AChatIdThatLeavesTheWorkspacesIsRefusedBeforeAnyFolderOrThread)
{
    start_engine();
    for (std::string const chat_id : {"..", "../fuera", "/tmp/fuera"}) {
        add_chat(chat_id, "");
        EXPECT_TRUE(is_error(prepare(chat_id, new_uuid_v4(), IncludeChat::No), "workspace_denied", 409, kGeneric))
            << chat_id;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "fuera"));
    EXPECT_TRUE(sent("thread/start").empty());
}

TEST_F(TurnPreparation, AWorkspaceFolderNeedsASignedInAccount)
{
    start_engine(testing::kSignedOut);
    add_chat("chat-1", "");
    EXPECT_TRUE(is_error(prepare("chat-1", new_uuid_v4(), IncludeChat::No), "auth_required", 409,
                         "Conecta tu cuenta propia antes de enviar."));
    EXPECT_FALSE(fs::exists(dir.path() / "workspaces" / "chat-1"));
}

TEST_F(TurnPreparation, ASecondTurnOnABusyThreadIsRefused)
{
    start_engine();
    add_chat("chat-1", "thread-1");
    add_thread("thread-1");
    add_running_turn("thread-1", "u1", new_uuid_v4());
    EXPECT_TRUE(is_error_code(prepare("chat-1", new_uuid_v4(), IncludeChat::No), "thread_busy"));
    EXPECT_TRUE(sent("turn/start").empty());
}

}  // namespace
}  // namespace zolk::service

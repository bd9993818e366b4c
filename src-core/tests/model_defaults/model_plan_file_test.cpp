#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/state_file.hpp"
#include "model_defaults/model_plan_file.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::model_defaults {
namespace {

namespace fs = std::filesystem;

fs::path core_folder(testing::TempDir const& root) { return root / ".zolk-runtime" / "core"; }

std::string plan_file_text(testing::TempDir const& root)
{
    return ZOLK_ASSERT_OK(read_file_if_present(core_folder(root) / "model-plan.json")).value_or("<missing>");
}

void put_plan_file(testing::TempDir const& root, std::string_view text)
{
    ZOLK_ASSERT_OK(create_private_dirs(core_folder(root)));
    ZOLK_ASSERT_OK(write_file_atomically(core_folder(root) / "model-plan.json", text, TempName::AppendTmp));
}

// Names of the files in the core state folder other than the plan file and its lock.
std::vector<std::string> other_files(testing::TempDir const& root)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(core_folder(root))) {
        auto name = entry.path().filename().string();
        if (name != "model-plan.json" && name != "model-plan.json.lock")
            names.push_back(std::move(name));
    }
    return names;
}

TEST(ModelPlanFile, RecordsAPlanOnceAndKeepsTheOneItReplaced)
{
    testing::TempDir root;
    EXPECT_FALSE(record_account_plan(root.path(), "codex", AccountPlan::plus20, 1000));
    EXPECT_EQ(plan_file_text(root),
              R"({"codex":{"name":"Plus","plan":"plus20","previous":null,"previous_name":null,"since_ms":1000}})");

    EXPECT_FALSE(record_account_plan(root.path(), "codex", AccountPlan::plus20, 2000));  // the same plan: no write
    EXPECT_EQ(plan_file_text(root),
              R"({"codex":{"name":"Plus","plan":"plus20","previous":null,"previous_name":null,"since_ms":1000}})");
    EXPECT_FALSE(record_account_plan(root.path(), "claude", AccountPlan::claude_max, 2500));
    EXPECT_TRUE(record_account_plan(root.path(), "codex", AccountPlan::pro, 3000));
    EXPECT_EQ(plan_file_text(root),
              R"({"claude":{"name":"Max","plan":"claude_max","previous":null,"previous_name":null,"since_ms":2500},)"
              R"("codex":{"name":"Pro 200","plan":"pro","previous":"plus20","previous_name":"Plus","since_ms":3000}})");
    EXPECT_TRUE(json_strict_equal(read_model_plan(root.path(), "codex"),
                                  Json::parse(R"({"name":"Pro 200","plan":"pro","previous":"plus20",)"
                                              R"("previous_name":"Plus","since_ms":3000})")));
    EXPECT_TRUE(other_files(root).empty()) << "a temporary file was left behind";
}

TEST(ModelPlanFile, AMemberThatNamesNoPlanIsReplacedAsAFirstRecord)
{
    testing::TempDir root;
    put_plan_file(root, R"({"codex":"plus20","claude":{"plan":"legacy"},"keep":[1]})");
    EXPECT_FALSE(record_account_plan(root.path(), "codex", AccountPlan::plus20, 10));
    EXPECT_FALSE(record_account_plan(root.path(), "claude", AccountPlan::claude_pro, 20));
    EXPECT_EQ(plan_file_text(root),
              R"({"claude":{"name":"Pro","plan":"claude_pro","previous":null,"previous_name":null,"since_ms":20},)"
              R"("codex":{"name":"Plus","plan":"plus20","previous":null,"previous_name":null,"since_ms":10},)"
              R"("keep":[1]})");
}

TEST(ModelPlanFile, ReadingAnswersNullForAnythingButAnEngineObject)
{
    testing::TempDir root;
    EXPECT_TRUE(read_model_plan(root.path(), "codex").is_null());
    for (char const* text : {"not json", "[1]", R"({"codex":"plus20"})", R"({"codex":7})", R"({"claude":{}})"}) {
        put_plan_file(root, text);
        EXPECT_TRUE(read_model_plan(root.path(), "codex").is_null()) << text;
    }
}

TEST(ModelPlanFile, AnUnreadableFileIsMovedAsideBeforeARecordReplacesIt)
{
    for (std::string_view broken : {std::string_view("{\"codex\":"), std::string_view("[\"plus20\"]")}) {
        testing::TempDir root;
        put_plan_file(root, broken);
        EXPECT_FALSE(record_account_plan(root.path(), "codex", AccountPlan::pro500, 5));
        EXPECT_EQ(read_model_plan(root.path(), "codex")["plan"], "pro500");

        auto const aside = other_files(root);
        ASSERT_EQ(aside.size(), 1u) << broken;
        EXPECT_TRUE(aside[0].starts_with("model-plan.corrupt-") && aside[0].ends_with(".json")) << aside[0];
        EXPECT_EQ(ZOLK_ASSERT_OK(read_file_if_present(core_folder(root) / aside[0])), std::string(broken));
    }
}

TEST(ModelPlanFile, NothingIsRecordedWhenTheFolderCannotBeCreated)
{
    testing::TempDir root;
    std::ofstream(root / ".zolk-runtime") << "a file where the folder should be";
    EXPECT_FALSE(record_account_plan(root.path(), "codex", AccountPlan::plus20, 1));
    EXPECT_TRUE(read_model_plan(root.path(), "codex").is_null());
}

TEST(ModelPlanFile, ConcurrentRecordsFromThreadsAreAllKept)
{
    testing::TempDir root;
    constexpr int kThreads = 16;
    std::vector<int> replaced(kThreads, 0);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                std::string const engine = "engine-" + std::to_string(i);
                replaced[i] += record_account_plan(root.path(), engine, AccountPlan::plus20, i);
                replaced[i] += record_account_plan(root.path(), engine, AccountPlan::pro, i + 100);
            });
        }
    }
    for (int i = 0; i < kThreads; ++i) {
        Json const member = read_model_plan(root.path(), "engine-" + std::to_string(i));
        EXPECT_EQ(member.value("plan", ""), "pro") << i;
        EXPECT_EQ(member.value("previous", ""), "plus20") << i;
        EXPECT_EQ(replaced[i], 1) << i;
    }
}

TEST(ModelPlanFile, ConcurrentRecordsFromProcessesAreAllKept)
{
    testing::TempDir root;
    constexpr int kProcesses = 4;
    constexpr int kEnginesEach = 20;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t const pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kEnginesEach; ++i)
                (void)record_account_plan(root.path(), "p" + std::to_string(p) + "-" + std::to_string(i),
                                          AccountPlan::antigravity, i);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kEnginesEach; ++i) {
            std::string const engine = "p" + std::to_string(p) + "-" + std::to_string(i);
            EXPECT_EQ(read_model_plan(root.path(), engine).value("plan", ""), "antigravity") << engine;
        }
    }
}

}  // namespace
}  // namespace zolk::model_defaults

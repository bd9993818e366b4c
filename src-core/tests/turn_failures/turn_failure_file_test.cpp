#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"
#include "turn_failures/turn_failure_file.hpp"

namespace zolk::turn_failures {
namespace {

namespace fs = std::filesystem;

std::string read_text(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(fs::path const& path, std::string const& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> names_in(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

class TurnFailureFile : public ::testing::Test {
protected:
    testing::TempDir m_dir;
    fs::path const folder = m_dir / ".zolk-runtime" / "core";
    fs::path const file = folder / "turn-failures.json";
};

TEST_F(TurnFailureFile, RecordsEachTurnOnceInAPrivateCompactFile)
{
    ZOLK_ASSERT_OK(record_turn_failure(folder, "t1", "u1", "connection"));
    ZOLK_ASSERT_OK(record_turn_failure(folder, "t1", "u2", "other"));
    ZOLK_ASSERT_OK(record_turn_failure(folder, "t1", "u1", "policy"));  // already kept: not written again
    ZOLK_ASSERT_OK(record_turn_failure(folder, "t2", "u1", "policy"));  // same turn id in another thread

    EXPECT_EQ(read_text(file), R"({"turns":[)"
                               R"({"code":"connection","thread_id":"t1","turn_id":"u1"},)"
                               R"({"code":"other","thread_id":"t1","turn_id":"u2"},)"
                               R"({"code":"policy","thread_id":"t2","turn_id":"u1"}]})");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left beside it (the lock file stays for the next writer).
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"turn-failures.json", "turn-failures.json.lock"}));
    EXPECT_EQ(load_turn_failures(folder).size(), 3u);
}

TEST_F(TurnFailureFile, KeepsTheNewest500)
{
    Json turns = Json::array();
    for (int i = 0; i < 500; ++i)
        turns.push_back({{"code", "other"}, {"thread_id", "t"}, {"turn_id", "u" + std::to_string(i)}});
    write_text(file, compact_json(Json{{"turns", turns}}));

    ZOLK_ASSERT_OK(record_turn_failure(folder, "t", "u500", "connection"));
    auto const kept = load_turn_failures(folder);
    ASSERT_EQ(kept.size(), 500u);
    EXPECT_EQ(kept.front()["turn_id"], "u1");
    EXPECT_EQ(kept.back()["turn_id"], "u500");
}

TEST_F(TurnFailureFile, ReadsAnUnusableFileAsEmptyAndReplacesItOnTheNextRecording)
{
    for (std::string const bad : {"not json", R"({"turns":{}})", R"([1])", ""}) {
        SCOPED_TRACE(bad);
        write_text(file, bad);
        EXPECT_TRUE(load_turn_failures(folder).empty());
        ZOLK_ASSERT_OK(record_turn_failure(folder, "t", "u", "other"));
        EXPECT_EQ(read_text(file), R"({"turns":[{"code":"other","thread_id":"t","turn_id":"u"}]})");
    }
}

TEST_F(TurnFailureFile, WritesBackOtherEntriesAsTheyAreAndDropsOtherTopLevelKeys)
{
    write_text(file,
               R"({"extra":1,"turns":[5,{"turn_id":"u"},{"code":"x","thread_id":"t","turn_id":"v","more":true}]})");
    ZOLK_ASSERT_OK(record_turn_failure(folder, "t", "u", "other"));  // the entry without a thread does not match
    EXPECT_EQ(read_text(file), R"({"turns":[5,{"turn_id":"u"},{"code":"x","more":true,"thread_id":"t","turn_id":"v"},)"
                               R"({"code":"other","thread_id":"t","turn_id":"u"}]})");
}

TEST_F(TurnFailureFile, AnswersIoErrorAndKeepsThePreviousFileWhenItCannotWrite)
{
    write_text(m_dir / "blocker", "a file where a folder should be");
    EXPECT_TRUE(testing::is_error(record_turn_failure(m_dir / "blocker" / "core", "t", "u", "other"), "io_error",
                                  500, "No se pudo acceder al recurso propio de Zolk."));

    // A folder in the file's place makes the rename fail; the temporary file goes with it.
    fs::create_directories(file / "inside");
    EXPECT_TRUE(testing::is_error_code(record_turn_failure(folder, "t", "u", "other"), "io_error"));
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"turn-failures.json", "turn-failures.json.lock"}));
}

TEST_F(TurnFailureFile, LosesNoRecordingMadeAtTheSameTime)
{
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w) {
        writers.emplace_back([this, w] {
            for (int i = 0; i < 10; ++i)
                EXPECT_TRUE(record_turn_failure(folder, "t" + std::to_string(w), "u" + std::to_string(i), "other"));
        });
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(load_turn_failures(folder).size(), 80u);
}

}  // namespace
}  // namespace zolk::turn_failures

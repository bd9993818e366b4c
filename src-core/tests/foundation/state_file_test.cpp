#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "foundation/state_file.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk {
namespace {

namespace fs = std::filesystem;

TEST(StateFile, ReplacesTheTargetWholeAndLeavesNoTemporary)
{
    testing::TempDir dir;
    auto const target = dir / "settings.json";
    for (auto naming : {TempName::AppendTmp, TempName::StemUuid}) {
        ZOLK_ASSERT_OK(write_file_atomically(target, "{\"a\":1}", naming));
        ZOLK_ASSERT_OK(write_file_atomically(target, "{}", naming));
        auto const read = ZOLK_ASSERT_OK(read_file_if_present(target));
        EXPECT_EQ(read, std::optional<std::string>("{}"));
        std::size_t entries = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
        EXPECT_EQ(entries, 1u);
        struct stat st{};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST(StateFile, FailedWriteIsIoErrorAndKeepsTheOldFile)
{
    testing::TempDir dir;
    auto const target = dir / "x.json";
    ZOLK_ASSERT_OK(write_file_atomically(target, "old", TempName::AppendTmp));
    // A folder in the way of the rename makes it fail after the temporary was written.
    fs::create_directory(dir / "blocked.json");
    fs::create_directory(dir / "blocked.json" / "child");
    EXPECT_TRUE(testing::is_error_code(write_file_atomically(dir / "blocked.json", "new", TempName::AppendTmp),
                                       "io_error"));
    EXPECT_FALSE(fs::exists(dir / "blocked.json.tmp"));
    EXPECT_EQ(*ZOLK_ASSERT_OK(read_file_if_present(target)), "old");
    EXPECT_EQ(ZOLK_ASSERT_OK(read_file_if_present(dir / "missing")), std::nullopt);
}

TEST(StateFile, PrivateFoldersAreCreatedWithParents)
{
    testing::TempDir dir;
    auto const folder = dir / "a" / "b" / "c";
    ZOLK_ASSERT_OK(create_private_dirs(folder));
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ZOLK_ASSERT_OK(create_private_dirs(folder));
}

}  // namespace
}  // namespace zolk

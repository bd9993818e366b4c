#include "path_guard/create_dirs.hpp"

#include <fcntl.h>

#include "guard_fixture.hpp"

namespace zolk::path_guard {
namespace {

namespace fs = std::filesystem;

class CreateDirs : public GuardTest {
protected:
    [[nodiscard]] bool root_is_empty() const { return fs::is_empty(root); }
};
INSTANTIATE_TEST_SUITE_P(, CreateDirs, ::testing::Values(Resolution::Openat2, Resolution::ComponentWalk),
                         resolution_name);

TEST_P(CreateDirs, CreatesEachLevelAndHandsBackTheDeepestFolder)
{
    fs::create_directory_symlink(root, base / "root-alias");
    auto const created = ZOLK_ASSERT_OK(create_dirs_in_root(base / "root-alias", "a/b/c"));
    fs::path const canonical_root = fs::canonical(root);
    EXPECT_EQ(created.path, canonical_root / "a" / "b" / "c");
    EXPECT_TRUE(same_entry(created.fd.get(), root / "a" / "b" / "c"));
    for (fs::path const& level : {root / "a", root / "a" / "b", root / "a" / "b" / "c"}) {
        struct stat st{};
        ASSERT_EQ(::lstat(level.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    // Existing levels are walked through; an empty path is the root itself.
    auto const again = ZOLK_ASSERT_OK(create_dirs_in_root(root, "a/b/c/d"));
    EXPECT_EQ(again.path, canonical_root / "a" / "b" / "c" / "d");
    auto const itself = ZOLK_ASSERT_OK(create_dirs_in_root(root, ""));
    EXPECT_EQ(itself.path, canonical_root);
    EXPECT_TRUE(same_entry(itself.fd.get(), root));
}

TEST_P(CreateDirs, RefusesALeadingNameThatIsNotPlainBeforeCreatingAnything)
{
    for (fs::path const& relative : {fs::path("../b"), outside / "x", fs::path("/"), fs::path("./a"),
                                     fs::path(".."), fs::path("bad\xff/a")}) {
        EXPECT_TRUE(is_denied(create_dirs_in_root(root, relative))) << relative;
        EXPECT_TRUE(root_is_empty()) << relative;
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_P(CreateDirs, KeepsTheLevelsMadeBeforeARefusedName)
{
    for (char const* relative : {"a/../b", "a/./b", "a//b", "a/b/"}) {
        EXPECT_TRUE(is_denied(create_dirs_in_root(root, relative))) << relative;
        EXPECT_TRUE(fs::is_directory(root / "a")) << relative;
        EXPECT_FALSE(fs::exists(root / "b")) << relative;
        EXPECT_FALSE(fs::exists(base / "b")) << relative;
    }
}

TEST_P(CreateDirs, RefusesExistingLevelsThatAreNotRealFolders)
{
    write_file(root / "file", "in the way");
    fs::create_directory(root / "inside");
    fs::create_directory_symlink(outside, root / "to-outside");
    fs::create_directory_symlink(root / "inside", root / "to-inside");
    fs::create_symlink(base / "nowhere", root / "dangling");

    for (char const* relative : {"file/b", "file", "to-outside/b", "to-inside/b", "to-inside", "dangling/b"})
        EXPECT_TRUE(is_denied(create_dirs_in_root(root, relative))) << relative;
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_empty(root / "inside"));
    EXPECT_FALSE(fs::exists(base / "nowhere"));
}

TEST_P(CreateDirs, AMissingRootIsAnIoError)
{
    EXPECT_TRUE(is_io_error(create_dirs_in_root(base / "missing", "a")));
    EXPECT_FALSE(fs::exists(base / "missing"));
}

// The folder descriptor stays on the folder that was checked: swapping the path for a link afterwards sends
// nothing outside the root.
TEST_P(CreateDirs, TheHandedBackFolderSurvivesASwapOfItsPath)
{
    auto const created = ZOLK_ASSERT_OK(create_dirs_in_root(root, "a/b"));
    fs::rename(root / "a" / "b", root / "a" / "moved");
    fs::create_directory_symlink(outside, root / "a" / "b");

    platform::UniqueFd file(::openat(created.fd.get(), "new.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.valid());
    EXPECT_TRUE(fs::exists(root / "a" / "moved" / "new.txt"));
    EXPECT_TRUE(fs::is_empty(outside));
    // And walking the path again now refuses the link.
    EXPECT_TRUE(is_denied(create_dirs_in_root(root, "a/b")));
}

}  // namespace
}  // namespace zolk::path_guard

#include "path_guard/path_in_root.hpp"

#include <system_error>

#include "guard_fixture.hpp"
#include "path_guard/guard_errors.hpp"
#include "path_guard/plain_entry.hpp"

namespace zolk::path_guard {
namespace {

namespace fs = std::filesystem;

class PathInRoot : public GuardTest {};
INSTANTIATE_TEST_SUITE_P(, PathInRoot, ::testing::Values(Resolution::Openat2, Resolution::ComponentWalk),
                         resolution_name);

TEST_P(PathInRoot, AcceptsEntriesBelowTheRootWhetherTheyExistOrNot)
{
    fs::create_directories(root / "sub" / "deeper");
    write_file(root / "sub" / "present.txt", "x");
    fs::create_directory_symlink(root, base / "root-alias");

    for (fs::path const& path : {
             root / "sub" / "new.txt",          // missing file under a plain folder
             root / "sub" / "present.txt",      // a plain file
             root / "sub" / "deeper",           // a folder
             root,                              // the root itself
         }) {
        auto const checked = check_path_in_root(root, path);
        EXPECT_TRUE(checked.has_value()) << path << ": " << checked.error();
    }
    // The root as a caller names it may itself go through a link; the path may use either spelling.
    ZOLK_EXPECT_OK(check_path_in_root(base / "root-alias", root / "sub" / "new.txt"));
    ZOLK_EXPECT_OK(check_path_in_root(base / "root-alias", base / "root-alias" / "sub" / "present.txt"));
}

TEST_P(PathInRoot, RefusesLinksHardLinksAndEscapes)
{
    fs::create_directory(root / "sub");
    fs::create_directory(base / "root2");
    fs::create_directory_symlink(root, base / "root-alias");
    fs::create_directory_symlink(outside, root / "to-outside");
    fs::create_directory_symlink(root / "sub", root / "to-sub");
    fs::create_directory_symlink("sub", root / "relative-to-sub");
    write_file(root / "sub" / "target.txt", "inside");
    fs::create_symlink(root / "sub" / "target.txt", root / "file-link");
    write_file(root / "linked.txt", "twice");
    fs::create_hard_link(root / "linked.txt", outside / "second-name.txt");
    write_file(root / "plain.txt", "a file");

    struct Case {
        char const* what;
        fs::path path;
    };
    std::vector<Case> const cases{
        {"a missing file under a link to a folder outside", root / "to-outside" / "new.txt"},
        {"a missing file under a link to a folder inside", root / "to-sub" / "new.txt"},
        {"a file under a relative link that stays inside", root / "relative-to-sub" / "target.txt"},
        {"the folder link itself, pointing inside", root / "to-sub"},
        {"a file link pointing inside", root / "file-link"},
        {"a file with a second hard link outside", root / "linked.txt"},
        {"a path outside the root", outside / "new.txt"},
        {"a sibling sharing the root's name as a prefix", base / "root2" / "new.txt"},
        {"a parent step below the root", root / "sub" / ".." / "new.txt"},
        {"a parent step out of the root", root / ".." / "outside" / "new.txt"},
        {"a current-folder step", root / "." / "new.txt"},
        {"a name that is not UTF-8", root / "sub" / "bad\xff.txt"},
        {"a file where a folder belongs", root / "plain.txt" / "new.txt"},
        {"a path without a parent", fs::path("/")},
        // Links above the root are followed only in the root the caller names, never in the checked path.
        {"the root reached through a link the caller did not name", base / "root-alias" / "new.txt"},
    };
    for (auto const& c : cases)
        EXPECT_TRUE(is_denied(check_path_in_root(root, c.path))) << c.what;
}

TEST_P(PathInRoot, CannotReadTheRootOrAFolderOnTheWay)
{
    EXPECT_TRUE(is_io_error(check_path_in_root(base / "missing-root", base / "missing-root" / "x")));
    write_file(base / "file-root", "");
    EXPECT_TRUE(is_io_error(check_path_in_root(base / "file-root", base / "file-root" / "x")));
    EXPECT_TRUE(is_io_error(check_path_in_root(root, root / "missing" / "new.txt")));
}

TEST(PlainEntry, AcceptsFoldersAndSingleLinkFilesOnly)
{
    testing::TempDir dir;
    fs::create_directory(dir / "folder");
    std::ofstream(dir / "file.txt") << "x";
    std::ofstream(dir / "twice.txt") << "x";
    fs::create_hard_link(dir / "twice.txt", dir / "second.txt");
    fs::create_symlink(dir / "file.txt", dir / "link");
    fs::create_directory_symlink(dir / "folder", dir / "folder-link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");

    ZOLK_EXPECT_OK(check_plain_entry(dir / "folder"));
    ZOLK_EXPECT_OK(check_plain_entry(dir / "file.txt"));
    for (auto const* name : {"twice.txt", "second.txt", "link", "folder-link", "dangling", "bad\xff"})
        EXPECT_TRUE(is_denied(check_plain_entry(dir / name))) << name;
    EXPECT_TRUE(is_io_error(check_plain_entry(dir / "missing")));
}

TEST(PlainEntry, OsErrorsBecomeTheGenericDenial)
{
    Result<void> const denied = std::unexpected(
        workspace_denied_from_os_error(std::make_error_code(std::errc::permission_denied)));
    EXPECT_TRUE(is_denied(denied));
}

}  // namespace
}  // namespace zolk::path_guard

#include "path_guard/open_in_root.hpp"

#include <fcntl.h>

#include "guard_fixture.hpp"
#include "path_guard/path_in_root.hpp"

namespace zolk::path_guard {
namespace {

namespace fs = std::filesystem;

class OpenInRoot : public GuardTest {};
INSTANTIATE_TEST_SUITE_P(, OpenInRoot, ::testing::Values(Resolution::Openat2, Resolution::ComponentWalk),
                         resolution_name);

void write_fd(int fd, std::string_view text)
{
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST_P(OpenInRoot, CreatesWritesAndReadsFilesBelowTheRoot)
{
    fs::create_directories(root / "notes");
    {
        auto const file = ZOLK_ASSERT_OK(open_in_root(
            root, "notes/today.md", {.access = FileAccess::Write, .creation = FileCreation::CreateNew}));
        write_fd(file.get(), "first draft");
    }
    struct stat st{};
    ASSERT_EQ(::stat((root / "notes" / "today.md").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto const reader = ZOLK_ASSERT_OK(open_in_root(root, "notes/today.md"));
    EXPECT_EQ(read_fd(reader.get()), "first draft");
    EXPECT_EQ(::fcntl(reader.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(reader.get(), F_GETFD) & FD_CLOEXEC, 0);

    {
        auto const file = ZOLK_ASSERT_OK(open_in_root(
            root, "notes/today.md",
            {.access = FileAccess::ReadWrite, .creation = FileCreation::OpenOrCreate, .truncate = true}));
        write_fd(file.get(), "v2");
    }
    EXPECT_EQ(read_file(root / "notes" / "today.md"), "v2");

    EXPECT_TRUE(is_io_error(open_in_root(root, "notes/today.md",
                                         {.access = FileAccess::Write, .creation = FileCreation::CreateNew})));
    EXPECT_TRUE(is_io_error(open_in_root(root, "notes/missing.md")));
    EXPECT_TRUE(is_io_error(open_in_root(root, "missing/today.md", {.creation = FileCreation::OpenOrCreate})));
    EXPECT_TRUE(is_io_error(open_in_root(base / "missing-root", "x", {.creation = FileCreation::OpenOrCreate})));
}

TEST_P(OpenInRoot, RefusesLinksHardLinksNonFilesAndNamesThatAreNotPlain)
{
    fs::create_directory(root / "sub");
    write_file(root / "sub" / "target.txt", "inside");
    write_file(outside / "secret.txt", "outside");
    fs::create_symlink(root / "sub" / "target.txt", root / "file-link");
    fs::create_symlink(outside / "secret.txt", root / "escape-link");
    fs::create_directory_symlink(root / "sub", root / "to-sub");
    fs::create_directory_symlink("sub", root / "relative-to-sub");  // a link that never leaves the root
    fs::create_directory_symlink(outside, root / "to-outside");
    write_file(root / "linked.txt", "shared");
    fs::create_hard_link(root / "linked.txt", outside / "second-name.txt");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    write_file(root / "plain.txt", "plain");

    OpenOptions const rewrite{.access = FileAccess::Write, .creation = FileCreation::OpenOrCreate, .truncate = true};
    for (char const* relative : {"file-link", "escape-link", "to-sub/target.txt", "relative-to-sub/target.txt",
                                 "to-outside/secret.txt",
                                 "to-outside/new.txt", "linked.txt", "sub", "plain.txt/x", "../outside/secret.txt",
                                 "sub/../plain.txt", "./plain.txt", "sub//target.txt", "", "bad\xff.txt"}) {
        EXPECT_TRUE(is_denied(open_in_root(root, relative, rewrite))) << relative;
        EXPECT_TRUE(is_denied(open_in_root(root, relative))) << relative;
    }
    EXPECT_TRUE(is_denied(open_in_root(root, outside / "secret.txt")));
    // A FIFO is refused without blocking the reader.
    EXPECT_TRUE(is_denied(open_in_root(root, "pipe")));

    // Nothing refused was changed or created, least of all the file behind the second hard link.
    EXPECT_EQ(read_file(outside / "secret.txt"), "outside");
    EXPECT_EQ(read_file(outside / "second-name.txt"), "shared");
    EXPECT_EQ(read_file(root / "sub" / "target.txt"), "inside");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
}

// Checking a path and then using it leaves a gap in which the path can be swapped for a link. The descriptor
// handed back closes it: it is the checked file, whatever the name points at later.
TEST_P(OpenInRoot, TheOpenedFileStaysTheCheckedOneAfterItsPathIsSwapped)
{
    write_file(root / "doc.txt", "inside");
    write_file(outside / "secret.txt", "outside");
    auto const file = ZOLK_ASSERT_OK(open_in_root(root, "doc.txt"));

    fs::rename(root / "doc.txt", root / "doc.old");
    fs::create_symlink(outside / "secret.txt", root / "doc.txt");

    EXPECT_EQ(read_fd(file.get()), "inside");
    EXPECT_TRUE(same_entry(file.get(), root / "doc.old"));
    // The path alone would now lead outside; every guard refuses it.
    EXPECT_TRUE(is_denied(check_path_in_root(root, root / "doc.txt")));
    EXPECT_TRUE(is_denied(open_in_root(root, "doc.txt")));
}

TEST_P(OpenInRoot, ALinkSwappedInForAFolderOnTheWayFailsTheOpenInsteadOfEscaping)
{
    fs::create_directory(root / "a");
    write_file(root / "a" / "f.txt", "inside");
    write_file(outside / "f.txt", "outside");
    ZOLK_ASSERT_OK(check_path_in_root(root, root / "a" / "f.txt"));

    fs::rename(root / "a", root / "a.old");
    fs::create_directory_symlink(outside, root / "a");

    OpenOptions const rewrite{.access = FileAccess::Write, .creation = FileCreation::OpenOrCreate, .truncate = true};
    EXPECT_TRUE(is_denied(open_in_root(root, "a/f.txt", rewrite)));
    EXPECT_TRUE(is_denied(open_in_root(root, "a/new.txt", rewrite)));
    EXPECT_EQ(read_file(outside / "f.txt"), "outside");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
}

}  // namespace
}  // namespace zolk::path_guard

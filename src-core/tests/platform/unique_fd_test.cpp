#include "platform/unique_fd.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

namespace zolk::platform {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesExactlyOnceWhateverPathOwnershipTakes)
{
    int const raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd first(raw);
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first.valid());
        UniqueFd third;
        third = std::move(second);
        EXPECT_EQ(third.get(), raw);
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));

    int const kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(kept, 0);
    {
        UniqueFd owner(kept);
        EXPECT_EQ(owner.release(), kept);
    }
    EXPECT_TRUE(is_open(kept));

    UniqueFd replaced(kept);
    int const other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    replaced.reset(other);
    EXPECT_FALSE(is_open(kept));
    EXPECT_TRUE(replaced.close());
    EXPECT_FALSE(is_open(other));
    EXPECT_TRUE(replaced.close());  // closing an empty owner is a no-op
}

}  // namespace
}  // namespace zolk::platform

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "foundation/sha256.hpp"
#include "support/temp_dir.hpp"

namespace zolk {
namespace {

TEST(FileDigest, AFileReadInPiecesHashesAsItsWholeBytes)
{
    testing::TempDir dir;
    // Larger than one read and not a multiple of it, so the last piece is short.
    std::string bytes(3 * 65536 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 + 7);
    auto const path = dir.path() / "program";
    std::ofstream(path, std::ios::binary) << bytes;

    EXPECT_EQ(sha256_hex_of_file(path), sha256_hex(bytes));
    std::ofstream(dir.path() / "empty", std::ios::binary);
    EXPECT_EQ(sha256_hex_of_file(dir.path() / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex_of_file(dir.path() / "missing"), std::nullopt);
    EXPECT_EQ(sha256_hex_of_file(dir.path()), std::nullopt);  // a folder cannot be read
}

}  // namespace
}  // namespace zolk

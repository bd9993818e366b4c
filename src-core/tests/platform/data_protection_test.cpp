#include "platform/data_protection.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCredentialMessage =
    "La conexión requiere recuperar su autorización; no se usará otra cuenta.";

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

::testing::AssertionResult is_credential_unavailable(Result<std::vector<std::uint8_t>> const& result)
{
    return testing::is_error(result, "credential_unavailable", 409, kCredentialMessage);
}

std::string read_whole(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_whole(fs::path const& path, std::string const& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

mode_t mode_of(fs::path const& path)
{
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets or clears an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(char const* name, char const* value) : m_name(name)
    {
        if (char const* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    char const* m_name;
    std::optional<std::string> m_old;
};

TEST(DataProtection, OpensWhatItSealedUnderTheSameLabel)
{
    testing::TempDir dir;
    DataProtection const protection(dir / "keys");
    for (std::string_view plaintext : {"sk-secret-api-key", ""}) {
        for (std::string_view label : {"zolk.webhooks.v1", ""}) {
            auto const blob = ZOLK_ASSERT_OK(protection.seal(bytes(plaintext), bytes(label)));
            EXPECT_EQ(blob.size(), plaintext.size() + kSealedBlobOverheadBytes);
            EXPECT_EQ(blob.front(), 1);
            EXPECT_EQ(ZOLK_ASSERT_OK(protection.open(blob, bytes(label))), bytes(plaintext));
            // A fresh nonce each time: the same value never seals to the same bytes.
            EXPECT_NE(ZOLK_ASSERT_OK(protection.seal(bytes(plaintext), bytes(label))), blob);
        }
    }
    auto const through_transform =
        ZOLK_ASSERT_OK(protection.transform(bytes("token"), bytes("label"), Transform::Seal));
    EXPECT_EQ(ZOLK_ASSERT_OK(protection.transform(through_transform, bytes("label"), Transform::Open)),
              bytes("token"));
}

TEST(DataProtection, SealsUpToOneMebibyteAndOpensItAgain)
{
    testing::TempDir dir;
    DataProtection const protection(dir / "keys");
    std::vector<std::uint8_t> largest(1'048'576, 0x5A);
    auto const blob = ZOLK_ASSERT_OK(protection.seal(largest, bytes("label")));
    // The blob of the largest plaintext is longer than 1 MiB and must still open.
    EXPECT_EQ(ZOLK_ASSERT_OK(protection.open(blob, bytes("label"))), largest);

    largest.push_back(0x5A);
    EXPECT_TRUE(is_credential_unavailable(protection.seal(largest, bytes("label"))));
    std::vector<std::uint8_t> longer_blob = blob;
    longer_blob.push_back(0);
    EXPECT_TRUE(is_credential_unavailable(protection.open(longer_blob, bytes("label"))));
}

TEST(DataProtection, RefusesEveryForeignOrDamagedBlobWithTheSameError)
{
    testing::TempDir dir;
    DataProtection const protection(dir / "keys");
    DataProtection const other_user(dir / "other-user-keys");
    auto const label = bytes("zolk.collections.v1");
    auto const plaintext = bytes("collection secret");
    auto const blob = ZOLK_ASSERT_OK(protection.seal(plaintext, label));
    ZOLK_ASSERT_OK(other_user.seal(plaintext, label));  // the other folder has a key of its own

    auto flipped = [&](std::size_t at) {
        auto copy = blob;
        copy[at] ^= 0x01;
        return copy;
    };
    std::size_t const tag_start = blob.size() - 16;
    struct Case {
        char const* what;
        DataProtection const* opener;
        std::vector<std::uint8_t> blob;
        std::vector<std::uint8_t> label;
    };
    std::vector<Case> const cases{
        {"another label", &protection, blob, bytes("zolk.webhooks.v1")},
        {"the label with one more byte", &protection, blob, bytes("zolk.collections.v1.")},
        {"an empty label", &protection, blob, {}},
        {"another user's key", &other_user, blob, label},
        {"a flipped version byte", &protection, flipped(0), label},
        {"a flipped nonce byte", &protection, flipped(1), label},
        {"a flipped ciphertext byte", &protection, flipped(13), label},
        {"a flipped tag byte", &protection, flipped(tag_start + 3), label},
        {"a truncated blob", &protection, std::vector(blob.begin(), blob.end() - 1), label},
        {"a blob shorter than its header", &protection, std::vector(blob.begin(), blob.begin() + 20), label},
        {"an empty blob", &protection, {}, label},
        {"an unknown version", &protection, [&] { auto copy = blob; copy[0] = 2; return copy; }(), label},
    };
    for (auto const& c : cases)
        EXPECT_TRUE(is_credential_unavailable(c.opener->open(c.blob, c.label))) << c.what;
    // Still opens with everything right.
    EXPECT_EQ(ZOLK_ASSERT_OK(protection.open(blob, label)), plaintext);
}

TEST(DataProtection, CreatesThePrivateKeyFileOnFirstSealOnly)
{
    testing::TempDir dir;
    fs::path const folder = dir / "config" / "com.velmorant.zolk";
    DataProtection const protection(folder);

    // Opening never creates a key: there is nothing it could open.
    EXPECT_TRUE(is_credential_unavailable(protection.open(std::vector<std::uint8_t>(40, 1), bytes("label"))));
    EXPECT_FALSE(fs::exists(folder));

    auto const blob = ZOLK_ASSERT_OK(protection.seal(bytes("value"), bytes("label")));
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(protection.key_file()), 0600u);
    EXPECT_EQ(fs::file_size(protection.key_file()), 32u);
    // No temporary file is left beside the key.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // The key is kept: a later seal and open use the same one.
    std::string const key = read_whole(protection.key_file());
    ZOLK_ASSERT_OK(protection.seal(bytes("again"), bytes("label")));
    EXPECT_EQ(read_whole(protection.key_file()), key);
    EXPECT_EQ(ZOLK_ASSERT_OK(DataProtection(folder).open(blob, bytes("label"))), bytes("value"));

    // A lost key makes old blobs unreadable; it is never silently rebuilt to open them.
    fs::remove(protection.key_file());
    EXPECT_TRUE(is_credential_unavailable(protection.open(blob, bytes("label"))));
    EXPECT_FALSE(fs::exists(protection.key_file()));
}

TEST(DataProtection, RefusesAKeyFileThatIsNotAPrivateRegularFileOfTheRightSize)
{
    struct Case {
        char const* what;
        std::function<void(fs::path const& key_file, fs::path const& elsewhere)> spoil;
    };
    std::vector<Case> cases{
        {"readable by others", [](auto const& key, auto const&) { fs::permissions(key, fs::perms(0644)); }},
        {"read-only for the owner", [](auto const& key, auto const&) { fs::permissions(key, fs::perms(0400)); }},
        {"one byte short",
         [](auto const& key, auto const&) { write_whole(key, read_whole(key).substr(0, 31)); }},
        {"one byte long", [](auto const& key, auto const&) { write_whole(key, read_whole(key) + "x"); }},
        {"a symbolic link to the real key",
         [](auto const& key, auto const& elsewhere) {
             fs::rename(key, elsewhere);
             fs::create_symlink(elsewhere, key);
         }},
        {"a folder",
         [](auto const& key, auto const&) {
             fs::remove(key);
             fs::create_directory(key);
         }},
    };
    if (::geteuid() == 0) {
        cases.push_back({"owned by another user", [](auto const& key, auto const&) {
                             ASSERT_EQ(::chown(key.c_str(), 12345, 12345), 0);
                         }});
    }
    for (auto const& c : cases) {
        testing::TempDir dir;
        DataProtection const protection(dir / "keys");
        auto const blob = ZOLK_ASSERT_OK(protection.seal(bytes("value"), bytes("label")));
        c.spoil(protection.key_file(), dir / "moved.key");
        auto const spoiled = fs::symlink_status(protection.key_file());
        EXPECT_TRUE(is_credential_unavailable(protection.open(blob, bytes("label")))) << c.what;
        EXPECT_TRUE(is_credential_unavailable(protection.seal(bytes("value"), bytes("label")))) << c.what;
        // Refused, not replaced.
        EXPECT_EQ(fs::symlink_status(protection.key_file()).type(), spoiled.type()) << c.what;
    }
}

TEST(DataProtection, ConcurrentFirstUsesAgreeOnOneKey)
{
    testing::TempDir dir;
    fs::path const folder = dir / "keys";
    constexpr int kWriters = 8;
    std::vector<Result<std::vector<std::uint8_t>>> blobs(kWriters);
    {
        std::vector<std::jthread> writers;
        for (int i = 0; i < kWriters; ++i) {
            writers.emplace_back([&, i] {
                blobs[static_cast<std::size_t>(i)] = DataProtection(folder).seal(bytes(std::to_string(i)), bytes("l"));
            });
        }
    }
    for (int i = 0; i < kWriters; ++i) {
        auto const blob = ZOLK_ASSERT_OK(blobs[static_cast<std::size_t>(i)]);
        EXPECT_EQ(ZOLK_ASSERT_OK(DataProtection(folder).open(blob, bytes("l"))), bytes(std::to_string(i)));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(DataProtection, TransformFindsTheKeyFolderFromTheEnvironment)
{
    testing::TempDir dir;
    ScopedEnv const home("HOME", (dir / "home").c_str());
    {
        ScopedEnv const config("XDG_CONFIG_HOME", (dir / "config").c_str());
        auto const blob = ZOLK_ASSERT_OK(dpapi_transform(bytes("gemini key"), bytes("zolk.antigravity"), false));
        EXPECT_TRUE(fs::is_regular_file(dir / "config" / "com.velmorant.zolk" / "user.key"));
        EXPECT_EQ(ZOLK_ASSERT_OK(dpapi_transform(blob, bytes("zolk.antigravity"), true)), bytes("gemini key"));
        EXPECT_TRUE(is_credential_unavailable(dpapi_transform(blob, bytes("zolk.voice"), true)));
    }
    // Unset, empty or relative: the variable is ignored and the home folder's .config is used.
    for (char const* value : {static_cast<char const*>(nullptr), "", "relative/config"}) {
        ScopedEnv const config("XDG_CONFIG_HOME", value);
        auto const protection = ZOLK_ASSERT_OK(DataProtection::for_current_user());
        EXPECT_EQ(protection.key_folder(), dir / "home" / ".config" / "com.velmorant.zolk");
    }
    std::vector<std::uint8_t> const over(kMaxSealedPlaintextBytes + 1, 0);
    EXPECT_TRUE(is_credential_unavailable(dpapi_transform(over, bytes("label"), false)));
}

}  // namespace
}  // namespace zolk::platform

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "interface_table_builder.hpp"
#include "server/interface_file_store.hpp"
#include "support/source_tree.hpp"
#include "support/temp_dir.hpp"

namespace zolk::server {
namespace {

constexpr std::string_view kConfiguredPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "media-src 'self' blob:; connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

std::string read_bytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string script_hash(std::string_view bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), digest);
    char text[64] = {};
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text), digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(text) + "'";
}

// A table built by the embedding tool's own code from a folder, held with the views the store reads.
struct BuiltStore {
    explicit BuiltStore(interface_embedder::BuiltTable built) : table(std::move(built))
    {
        for (auto const& file : table.files) {
            auto const& stream = table.streams[file.stream];
            files.push_back(EmbeddedInterfaceFile{.path = file.path,
                                                  .offset = stream.offset,
                                                  .compressed_size = stream.size,
                                                  .size = file.size,
                                                  .media_type = file.media_type});
        }
        for (auto const& hash : table.script_hashes)
            hashes.emplace_back(hash);
        for (auto const& page : table.pages)
            pages.push_back(EmbeddedInterfacePage{.path = page, .script_hashes = {}});
    }

    [[nodiscard]] InterfaceFileStore store() const
    {
        return InterfaceFileStore(EmbeddedInterfaceTable{
            .files = files,
            .blob = std::span(reinterpret_cast<unsigned char const*>(table.blob.data()), table.blob.size()),
            .bucket_seeds = table.bucket_seeds,
            .slots = table.slots,
            .script_hashes = hashes,
            .pages = pages});
    }

    interface_embedder::BuiltTable table;
    std::vector<EmbeddedInterfaceFile> files;
    std::vector<std::string_view> hashes;
    std::vector<EmbeddedInterfacePage> pages;
};

class InterfaceFileStoreTest : public ::testing::Test {
public:
    void write(std::filesystem::path const& relative, std::string_view bytes)
    {
        auto const path = dir / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    BuiltStore build()
    {
        auto built = interface_embedder::build_interface_table(dir.path());
        EXPECT_TRUE(built.has_value()) << built.error();
        return BuiltStore(std::move(*built));
    }

    zolk::testing::TempDir dir;
};

TEST(EmbeddedInterfaceFiles, HoldEveryFileOfTheRepositoryInterfaceFolder)
{
    InterfaceFileStore const store(embedded_interface_table());
    auto const folder = zolk::testing::source_path("ui-dist");
    std::size_t files = 0;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        std::string const path = "/" + entry.path().lexically_relative(folder).generic_string();
        auto const found = store.lookup(path);
        ASSERT_TRUE(found.has_value()) << path;
        EXPECT_EQ(found->bytes, read_bytes(entry.path())) << path;
    }
    EXPECT_GT(files, 0u);
    EXPECT_EQ(store.entries().size(), files);
    EXPECT_EQ(store.lookup("/index.html")->media_type, "text/html; charset=utf-8");
    EXPECT_FALSE(store.lookup("index.html").has_value());
}

TEST_F(InterfaceFileStoreTest, FindsEveryPathOfALargeTableAndNothingElse)
{
    for (int i = 0; i < 300; ++i)
        write("assets/part-" + std::to_string(i) + ".json", "{\"n\":" + std::to_string(i) + "}");
    auto const built = build();
    auto const store = built.store();
    for (int i = 0; i < 300; ++i) {
        auto const found = store.lookup("/assets/part-" + std::to_string(i) + ".json");
        ASSERT_TRUE(found.has_value()) << i;
        EXPECT_EQ(found->bytes, "{\"n\":" + std::to_string(i) + "}");
        EXPECT_EQ(found->media_type, "application/json");
    }
    for (auto const* absent : {"/assets/part-300.json", "/assets/part-1.jso", "/", "", "/assets/"})
        EXPECT_FALSE(store.lookup(absent).has_value()) << absent;
}

TEST_F(InterfaceFileStoreTest, IdenticalFilesShareOneStream)
{
    write("vendor/chat-markdown/LICENSE.uc.micro", "MIT licence text");
    write("vendor/chat-markdown/LICENSE.punycode.js", "MIT licence text");
    write("index.html", "<p>x</p>");
    auto const built = build();
    EXPECT_EQ(built.table.streams.size(), 2u);
    auto const store = built.store();
    auto const one = store.lookup("/vendor/chat-markdown/LICENSE.uc.micro");
    auto const two = store.lookup("/vendor/chat-markdown/LICENSE.punycode.js");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->bytes, two->bytes);

    auto const entries = store.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, "/index.html");
    EXPECT_EQ(entries[1].compressed.data(), entries[2].compressed.data());
}

TEST_F(InterfaceFileStoreTest, PagesCarryTheHashOfEveryScript)
{
    write("index.html", "<script src=\"/client.js\" defer></script>");
    write("tab-window.html", "<p>tab</p>");
    write("client.js", "console.log('zolk');");
    write("assets/zolk-ui/icons.js", "export const icons = {};");
    write("assets/app.css", "body{}");
    auto const built = build();
    auto const store = built.store();

    std::vector<std::string> const expected{script_hash("export const icons = {};"),
                                            script_hash("console.log('zolk');")};
    EXPECT_EQ(store.page_hashes("/index.html"), expected);
    EXPECT_EQ(store.page_hashes("/tab-window.html"), expected);
    EXPECT_EQ(expected[0].size(), 53u);

    auto const page = answer_app_protocol(store, "/", kConfiguredPolicy);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->file.path, "/index.html");
    EXPECT_EQ(page->content_security_policy,
              "default-src 'self'; script-src 'self' " + expected[0] + " " + expected[1] +
                  "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; media-src 'self' blob:; "
                  "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'");

    auto const script = answer_app_protocol(store, "/client.js", kConfiguredPolicy);
    ASSERT_TRUE(script.has_value());
    EXPECT_FALSE(script->content_security_policy.has_value());
}

TEST_F(InterfaceFileStoreTest, TheApplicationProtocolFallsBackToTheMainPage)
{
    write("index.html", "main");
    write("tab-window.html", "tab");
    write("docs/index.html", "docs");
    write("a b.txt", "spaced");
    auto const built = build();
    auto const store = built.store();

    struct Case {
        std::string request;
        std::string path;
    };
    for (auto const& c : std::initializer_list<Case>{
             {"", "/index.html"},
             {"/", "/index.html"},
             {"/tab-window", "/tab-window.html"},
             {"/tab-window.html", "/tab-window.html"},
             {"/tab-window/", "/tab-window.html"},
             {"/docs", "/docs/index.html"},
             {"/a%20b.txt", "/a b.txt"},
             {"/nowhere/at/all", "/index.html"},
         }) {
        auto const answer = answer_app_protocol(store, c.request, kConfiguredPolicy);
        ASSERT_TRUE(answer.has_value()) << c.request;
        EXPECT_EQ(answer->file.path, c.path) << c.request;
    }

    zolk::testing::TempDir other;
    std::ofstream(other / "only.js") << "1";
    auto without_index = interface_embedder::build_interface_table(other.path());
    ASSERT_TRUE(without_index.has_value());
    BuiltStore const bare(std::move(*without_index));
    EXPECT_FALSE(answer_app_protocol(bare.store(), "/nothing", kConfiguredPolicy).has_value());
}

TEST_F(InterfaceFileStoreTest, TheBuildRefusesLinksInTheFolder)
{
    write("index.html", "main");
    std::filesystem::create_symlink("/etc/passwd", dir / "passwd");
    EXPECT_FALSE(interface_embedder::build_interface_table(dir.path()).has_value());
}

}  // namespace
}  // namespace zolk::server

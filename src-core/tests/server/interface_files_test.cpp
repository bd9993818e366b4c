#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include <gtest/gtest.h>

#include "server/server_fixture.hpp"

namespace zolk::server::testing {
namespace {

class InterfaceFiles : public ServerFixture {
public:
    void SetUp() override
    {
        ServerFixture::SetUp();
        write_interface_file("tab-window.html", "<!doctype html><title>Pestaña</title>");
        write_interface_file("client.js", script);
        write_interface_file("assets/app.css", "body{}");
        write_interface_file("assets/zolk-ui/icons.js", "export {};");
        write_interface_file("docs/index.html", "<p>docs</p>");
        write_interface_file("fonts/a.woff2", "wOF2");
        write_interface_file("data.unknownext", "??");
        std::ofstream(dir / "secret.txt") << "outside";
        serve();
    }

    HttpReply get(std::string target) { return send(port, request("GET", std::move(target))); }

    std::string const script = std::string(1000, 'a') + "console.log(1);";
};

TEST_F(InterfaceFiles, ServesFilesWithTheirTypesAndNoStore)
{
    struct Case {
        std::string target;
        std::string body;
        std::string type;
    };
    for (auto const& c : std::initializer_list<Case>{
             {"/", std::string(kIndexPage), "text/html; charset=utf-8"},
             {"/index.html", std::string(kIndexPage), "text/html; charset=utf-8"},
             {"/tab-window.html?tab=t1&chat=c1", "<!doctype html><title>Pestaña</title>", "text/html; charset=utf-8"},
             {"/client.js", script, "text/javascript; charset=utf-8"},
             {"/assets/app.css", "body{}", "text/css; charset=utf-8"},
             {"/assets//zolk-ui/./icons.js", "export {};", "text/javascript; charset=utf-8"},
             {"/%61ssets/app.css", "body{}", "text/css; charset=utf-8"},
             {"/docs/", "<p>docs</p>", "text/html; charset=utf-8"},
             {"/fonts/a.woff2", "wOF2", "font/woff2"},
             {"/data.unknownext", "??", "application/octet-stream"},
         }) {
        auto const reply = get(c.target);
        EXPECT_EQ(reply.status, 200u) << c.target;
        EXPECT_EQ(reply.body, c.body) << c.target;
        EXPECT_EQ(reply.header("content-type"), c.type) << c.target;
        EXPECT_EQ(reply.header("content-length"), std::to_string(c.body.size())) << c.target;
        EXPECT_EQ(reply.header("accept-ranges"), "bytes") << c.target;
        EXPECT_FALSE(reply.header("last-modified").empty()) << c.target;
        EXPECT_EQ(reply.header("cache-control"), "no-store") << c.target;
    }
}

TEST_F(InterfaceFiles, AnswersNotFoundForPathsThatNameNothingOrLeaveTheFolder)
{
    for (auto const* target : {"/tab-window", "/missing.js", "/assets/", "/../secret.txt", "/assets/../../secret.txt",
                               "/%2e%2e/secret.txt", "/assets/%2E%2E/%2e%2e/secret.txt", "/..%2fsecret.txt",
                               "/%2e%2e%2fsecret.txt", "/client.js%00.png", "/%ff.js"}) {
        auto const reply = get(target);
        EXPECT_EQ(reply.status, 404u) << target;
        EXPECT_EQ(reply.body, "") << target;
    }
}

TEST_F(InterfaceFiles, RedirectsAFolderWithoutItsSlash)
{
    auto const reply = get("/assets?x=1");
    EXPECT_EQ(reply.status, 307u);
    EXPECT_EQ(reply.header("location"), "/assets/?x=1");
    EXPECT_EQ(get("/docs").header("location"), "/docs/");
}

TEST_F(InterfaceFiles, RefusesSymbolicLinksAndSpecialFiles)
{
    std::filesystem::create_symlink(dir / "secret.txt", interface_folder / "linked.txt");
    std::filesystem::create_directory_symlink(dir.path(), interface_folder / "up");
    ASSERT_EQ(::mkfifo((interface_folder / "pipe.js").c_str(), 0600), 0);
    std::filesystem::create_hard_link(dir / "secret.txt", interface_folder / "hard.txt");
    for (auto const* target : {"/linked.txt", "/up/secret.txt", "/up/", "/pipe.js", "/hard.txt"})
        EXPECT_EQ(get(target).status, 404u) << target;
}

TEST_F(InterfaceFiles, TakesOnlyGetAndHead)
{
    auto post = request("POST", "/index.html");
    post.body = "{}";
    auto const refused = send(port, post);
    EXPECT_EQ(refused.status, 405u);
    EXPECT_EQ(refused.header("allow"), "GET,HEAD");

    auto const head = send(port, request("HEAD", "/index.html"));
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header("content-length"), std::to_string(kIndexPage.size()));
    EXPECT_EQ(head.body, "");
}

TEST_F(InterfaceFiles, AnswersByteRangesAndConditions)
{
    auto const first = send(port, request("GET", "/client.js", {{"Range", "bytes=0-99"}}));
    EXPECT_EQ(first.status, 206u);
    EXPECT_EQ(first.body, script.substr(0, 100));
    EXPECT_EQ(first.header("content-range"), "bytes 0-99/" + std::to_string(script.size()));

    auto const tail = send(port, request("GET", "/client.js", {{"Range", "bytes=-15"}}));
    EXPECT_EQ(tail.status, 206u);
    EXPECT_EQ(tail.body, "console.log(1);");

    auto const beyond = send(port, request("GET", "/client.js", {{"Range", "bytes=5000-"}}));
    EXPECT_EQ(beyond.status, 416u);
    EXPECT_EQ(beyond.header("content-range"), "bytes */" + std::to_string(script.size()));

    auto const nonsense = send(port, request("GET", "/client.js", {{"Range", "lines=1-2"}}));
    EXPECT_EQ(nonsense.status, 200u);
    EXPECT_EQ(nonsense.body, script);

    std::string const modified = get("/client.js").header("last-modified");
    ASSERT_FALSE(modified.empty());
    auto const unchanged = send(port, request("GET", "/client.js", {{"If-Modified-Since", modified}}));
    EXPECT_EQ(unchanged.status, 304u);
    EXPECT_EQ(unchanged.body, "");

    auto const long_ago = "Sun, 06 Nov 1994 08:49:37 GMT";
    EXPECT_EQ(send(port, request("GET", "/client.js", {{"If-Modified-Since", long_ago}})).status, 200u);
    EXPECT_EQ(send(port, request("GET", "/client.js", {{"If-Unmodified-Since", long_ago}})).status, 412u);
    EXPECT_EQ(send(port, request("GET", "/client.js", {{"If-Unmodified-Since", modified}})).status, 200u);
}

TEST_F(InterfaceFiles, ReadsTheFolderAtEachRequest)
{
    EXPECT_EQ(get("/late.js").status, 404u);
    write_interface_file("late.js", "1");
    EXPECT_EQ(get("/late.js").body, "1");
    write_interface_file("late.js", "2");
    EXPECT_EQ(get("/late.js").body, "2");
    std::filesystem::remove_all(interface_folder);
    EXPECT_EQ(get("/").status, 404u);
}

}  // namespace
}  // namespace zolk::server::testing

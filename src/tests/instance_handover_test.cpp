#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/unique_fd.hpp"
#include "single_instance/edition_identity.hpp"
#include "single_instance/hand_over_request.hpp"
#include "single_instance/instance_channel.hpp"
#include "single_instance/instance_handover.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace zolk::desktop {
namespace {

using namespace std::chrono_literals;
using platform::UniqueFd;
using zolk::testing::eventually;

// What a listener was handed, and what it answers.
struct Recorder {
    std::mutex lock;
    std::vector<std::string> messages;
    std::atomic<bool> accept{true};

    HandOverHandler handler()
    {
        return [this](std::string_view message) {
            std::lock_guard guard(lock);
            messages.emplace_back(message);
            return accept.load();
        };
    }
    std::vector<std::string> received()
    {
        std::lock_guard guard(lock);
        return messages;
    }
};

class InstanceHandOver : public ::testing::Test {
protected:
    zolk::testing::TempDir temp;
    std::filesystem::path folder = temp / "run";
    EditionIdentity stable = edition_identity("com.velmorant.zolk");
    InstanceChannelPaths paths = instance_channel_paths(stable, folder);
    Recorder recorder;

    InstanceListenerSettings settings()
    {
        return {.folder = folder, .request_time_limit = 300ms, .retry_interval = 20ms};
    }
    std::unique_ptr<InstanceListener> serve()
    {
        auto listener = InstanceListener::start(stable, recorder.handler(), settings());
        EXPECT_TRUE(listener);
        EXPECT_TRUE(eventually([&] { return listener->serving(); }));
        return listener;
    }
    bool hand_over(std::string_view message)
    {
        return hand_over_to_running_instance(stable, message, HandOverSettings{.folder = folder});
    }
    // A client that speaks the bytes it is given and reports what came back before the listener closed.
    std::optional<std::string> raw_exchange(std::string_view bytes, bool close_after_write = false)
    {
        UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, paths.socket.c_str());
        if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return std::nullopt;
        (void)::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (close_after_write)
            ::shutdown(socket.get(), SHUT_WR);
        std::string answer;
        char buffer[16];
        ssize_t received = 0;
        while ((received = ::recv(socket.get(), buffer, sizeof(buffer), 0)) > 0)
            answer.append(buffer, static_cast<std::size_t>(received));
        return answer;
    }
};

TEST(EditionIdentity, NamesTheEditionFromTheWholeBundleIdentifier)
{
    struct Case {
        char const* identifier;
        char const* display_name;
        char const* prog_id;
    };
    for (auto const& [identifier, display_name, prog_id] : {
             Case{"com.velmorant.zolk", "Zolk", "Zolk.URL"},
             Case{"com.velmorant.zolk.qa", "Zolk QA", "ZolkQA.URL"},
             Case{"com.velmorant.zolk.dev", "Zolk DEV", "ZolkDEV.URL"},
             Case{"com.velmorant.zolk.QA", "Zolk", "Zolk.URL"},
             Case{"com.velmorant.zolk.qa2", "Zolk", "Zolk.URL"},
         }) {
        auto const edition = edition_identity(identifier);
        EXPECT_EQ(edition.display_name, display_name) << identifier;
        EXPECT_EQ(edition.url_prog_id, prog_id) << identifier;
        EXPECT_EQ(edition.bundle_identifier, identifier);
    }
    EXPECT_EQ(instance_channel_paths(edition_identity("com.velmorant.zolk.qa"), "/run/x").socket,
              "/run/x/zolk-open-ZolkQA-URL.sock");
}

TEST(HandOverRequestText, TakesTheFirstLineTrimmed)
{
    EXPECT_EQ(hand_over_request_text("  zolk:show\r\n"), "zolk:show");
    EXPECT_EQ(hand_over_request_text("zolk:show"), "zolk:show");
    EXPECT_EQ(hand_over_request_text("https://a.example/\nsecond line\n"), "https://a.example/");
    EXPECT_EQ(hand_over_request_text("zolk:show\r\r\n"), "zolk:show");  // white space is trimmed after the cut
    EXPECT_EQ(hand_over_request_text("a\xff" "b\n"), "a\xEF\xBF\xBD" "b");
}

TEST_F(InstanceHandOver, ASecondStartShowsTheRunningInstance)
{
    auto const listener = serve();
    EXPECT_TRUE(hand_over(kShowRequest));
    EXPECT_EQ(recorder.received(), std::vector<std::string>{"zolk:show"});
}

TEST_F(InstanceHandOver, ALinkArrivesInItsNormalForm)
{
    auto const listener = serve();
    EXPECT_TRUE(hand_over("  HTTPS://Example.COM:443/a/./b?q=1  "));
    EXPECT_EQ(recorder.received(), std::vector<std::string>{"https://example.com/a/b?q=1"});
}

TEST_F(InstanceHandOver, ARefusedRequestIsAnsweredNo)
{
    auto const listener = serve();
    recorder.accept = false;
    EXPECT_FALSE(hand_over(kShowRequest));
    EXPECT_EQ(recorder.received().size(), 1u);
}

TEST_F(InstanceHandOver, RequestsThatAreNeitherShowNorAWebLinkAreRefusedWithoutReachingTheInstance)
{
    auto const listener = serve();
    std::string const long_link = "https://example.com/" + std::string(8000, 'a');
    for (std::string const& request : {std::string("ZOLK:SHOW"), std::string("ftp://example.com/"),
                                       std::string("file:///etc/passwd"), std::string("about:blank"),
                                       std::string("http://127.0.0.1:4318/"), long_link}) {
        EXPECT_FALSE(hand_over(request)) << request.substr(0, 40);
    }
    EXPECT_EQ(raw_exchange(std::string(9000, 'x')), "no");  // read no further than the cap, no line feed needed
    EXPECT_TRUE(recorder.received().empty());
}

TEST_F(InstanceHandOver, TheShowRequestIsRecognisedWithSpacesAndACarriageReturn)
{
    auto const listener = serve();
    EXPECT_EQ(raw_exchange("   zolk:show\r\n"), "ok");
    EXPECT_EQ(raw_exchange("zolk:show", true), "ok");  // the client's end of stream ends the line too
}

TEST_F(InstanceHandOver, AClientThatNeverEndsItsLineIsClosedWithoutAnAnswer)
{
    auto const listener = serve();
    EXPECT_EQ(raw_exchange("zolk:show"), "");
    EXPECT_TRUE(recorder.received().empty());
}

TEST_F(InstanceHandOver, NothingIsHandedOverWhenNoInstanceListens)
{
    EXPECT_FALSE(hand_over(kShowRequest));  // no folder at all
    ASSERT_TRUE(check_private_folder(folder, FolderUse::CreateWhenMissing));
    EXPECT_FALSE(hand_over(kShowRequest));  // no socket
}

TEST_F(InstanceHandOver, AStaleSocketIsReplacedByTheNextListener)
{
    ASSERT_TRUE(check_private_folder(folder, FolderUse::CreateWhenMissing));
    {
        UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, paths.socket.c_str());
        ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(paths.socket));
    EXPECT_FALSE(hand_over(kShowRequest));

    auto const listener = serve();
    EXPECT_TRUE(hand_over(kShowRequest));
}

TEST_F(InstanceHandOver, ABusyListenerRefusesAtOnce)
{
    ASSERT_TRUE(check_private_folder(folder, FolderUse::CreateWhenMissing));
    UniqueFd never_accepts(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, paths.socket.c_str());
    ASSERT_EQ(::bind(never_accepts.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(never_accepts.get(), 0), 0);
    std::vector<UniqueFd> queued;
    for (int i = 0; i < 8; ++i) {
        UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
        if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            break;
        queued.push_back(std::move(client));
    }
    auto const started = std::chrono::steady_clock::now();
    EXPECT_FALSE(hand_over(kShowRequest));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);  // refused, not queued behind the others
}

TEST_F(InstanceHandOver, ASecondListenerServesOnlyOnceTheFirstHasGone)
{
    auto first = serve();
    Recorder second_recorder;
    auto second = InstanceListener::start(stable, second_recorder.handler(), settings());
    ASSERT_TRUE(second);
    std::this_thread::sleep_for(100ms);  // several retries
    EXPECT_FALSE(second->serving());
    EXPECT_TRUE(hand_over(kShowRequest));
    EXPECT_EQ(recorder.received().size(), 1u);

    first.reset();
    ASSERT_TRUE(eventually([&] { return second->serving(); }));
    EXPECT_TRUE(hand_over(kShowRequest));
    EXPECT_EQ(second_recorder.received(), std::vector<std::string>{"zolk:show"});
}

TEST_F(InstanceHandOver, TwoEditionsOfTheSameUserListenSideBySide)
{
    auto const listener = serve();
    Recorder qa_recorder;
    auto const qa = edition_identity("com.velmorant.zolk.qa");
    auto const qa_listener = InstanceListener::start(qa, qa_recorder.handler(), settings());
    ASSERT_TRUE(eventually([&] { return qa_listener->serving(); }));
    EXPECT_TRUE(hand_over_to_running_instance(qa, "https://qa.example/", HandOverSettings{.folder = folder}));
    EXPECT_TRUE(hand_over(kShowRequest));
    EXPECT_EQ(qa_recorder.received(), std::vector<std::string>{"https://qa.example/"});
    EXPECT_EQ(recorder.received(), std::vector<std::string>{"zolk:show"});
}

TEST_F(InstanceHandOver, AStoppedListenerRemovesItsSocket)
{
    serve().reset();
    EXPECT_FALSE(std::filesystem::exists(paths.socket));
    EXPECT_FALSE(hand_over(kShowRequest));
}

TEST_F(InstanceHandOver, AFolderOpenToOthersIsNotUsed)
{
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    auto const listener = InstanceListener::start(stable, recorder.handler(), settings());
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(listener->serving());
    EXPECT_FALSE(hand_over(kShowRequest));
}

// Connects as another user (keeping only the right to pass file permissions, so the private folder does not
// stop it first) and reports: 0 closed without an answer, 1 answered, 2 could not connect.
int connect_as_other_user(std::filesystem::path const& socket_path)
{
    pid_t const child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_KEEPCAPS, 1);
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            ::_exit(3);
        data[0].effective |= 1u << CAP_DAC_OVERRIDE;
        if (::syscall(SYS_capset, &header, data) != 0)
            ::_exit(3);
        int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket_path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            ::_exit(2);
        (void)::send(fd, "zolk:show\n", 10, MSG_NOSIGNAL);
        char answer[2];
        ::_exit(::recv(fd, answer, sizeof(answer), 0) > 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(InstanceHandOver, AnotherUserIsClosedWithoutAnAnswer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking another user's id needs root";
    auto const listener = serve();
    EXPECT_EQ(connect_as_other_user(paths.socket), 0);
    EXPECT_TRUE(recorder.received().empty());
    EXPECT_TRUE(hand_over(kShowRequest));  // this user is still served
}

struct ActionLog {
    std::atomic<bool> exiting = false;
    bool core_present = true;
    int shown = 0;
    std::vector<std::string> delivered;

    HandOverActions actions()
    {
        return {
            .app_exiting = [this] { return exiting.load(); },
            .show_main_window = [this] { ++shown; },
            .deliver_outside_link =
                [this](std::string const& link) {
                    if (!core_present)
                        return false;
                    delivered.push_back(link);
                    return true;
                },
        };
    }
};

TEST(CarryOutHandOver, RefusesWhatItCannotCarryOut)
{
    struct Case {
        bool exiting;
        bool core_present;
        char const* message;
        bool answer;
        int shown;
        std::size_t delivered;
    };
    for (auto const& c : {
             Case{false, true, "zolk:show", true, 1, 0},
             Case{false, true, "https://example.com/", true, 0, 1},
             Case{true, true, "zolk:show", false, 0, 0},
             Case{true, true, "https://example.com/", false, 0, 0},  // the core is going: the link would be lost
             Case{false, false, "https://example.com/", false, 0, 0},
             Case{false, false, "zolk:show", true, 1, 0},
         }) {
        ActionLog log{.exiting = c.exiting, .core_present = c.core_present};
        EXPECT_EQ(carry_out_hand_over(log.actions(), c.message), c.answer) << c.message << " " << c.exiting;
        EXPECT_EQ(log.shown, c.shown);
        EXPECT_EQ(log.delivered.size(), c.delivered);
    }
}

TEST_F(InstanceHandOver, ALinkHandedOverWhileTheProgramQuitsIsAnsweredNo)
{
    ActionLog log;
    auto const listener = InstanceListener::start(
        stable, [&](std::string_view message) { return carry_out_hand_over(log.actions(), message); }, settings());
    ASSERT_TRUE(eventually([&] { return listener->serving(); }));
    EXPECT_TRUE(hand_over("https://example.com/first"));
    log.exiting = true;
    EXPECT_FALSE(hand_over("https://example.com/second"));
    EXPECT_FALSE(hand_over(kShowRequest));
    EXPECT_EQ(log.delivered, std::vector<std::string>{"https://example.com/first"});
}

}  // namespace
}  // namespace zolk::desktop

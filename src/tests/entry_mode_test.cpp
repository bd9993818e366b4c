#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry/desktop_main.hpp"
#include "single_instance/instance_handover.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "zolk_child.hpp"

namespace zolk::desktop {
namespace {

using namespace std::chrono_literals;

TEST(EntryMode, IsChosenFromTheArgumentsInAFixedOrder)
{
    struct Case {
        ArgumentList arguments;
        EntryMode mode;
    };
    for (auto const& [arguments, mode] : {
             Case{{"zolk"}, EntryMode::DesktopStart},
             Case{{}, EntryMode::DesktopStart},
             Case{{"zolk", "--zolk-media"}, EntryMode::MediaHelper},
             Case{{"zolk", "--other", "--zolk-media"}, EntryMode::DesktopStart},
             Case{{"--zolk-media"}, EntryMode::DesktopStart},  // the program path is no argument
             Case{{"zolk", "--zolk-claude-engine", "--zolk-media"}, EntryMode::ClaudeAdapter},
             Case{{"zolk", "x", "--zolk-claude-engine"}, EntryMode::DesktopStart},
             Case{{"zolk", "--zolk-antigravity-engine"}, EntryMode::AntigravityAdapter},
             Case{{"zolk", "--ZOLK-MEDIA"}, EntryMode::DesktopStart},
             Case{{"zolk", "--open-url", "https://a.example/", "--voice-duck-watch", "/s", "12"},
                  EntryMode::DuckWatchdog},
             Case{{"zolk", "--zolk-media", "--voice-duck-watch"}, EntryMode::MediaHelper},
             Case{{"zolk", "--voice-duck-watch", "--watch-zolk-update"}, EntryMode::DuckWatchdog},
             Case{{"zolk", "--recover-update", "--install-zolk-update", "--watch-zolk-update"},
                  EntryMode::UpdateWatch},
             Case{{"zolk", "--recover-update", "--install-zolk-update"}, EntryMode::UpdateInstall},
             Case{{"zolk", "--recover-update"}, EntryMode::UpdateRecover},
             Case{{"zolk", "--recovery-data", "--recover-update"}, EntryMode::UpdateRecover},
             Case{{"zolk", "--open-url", "https://a.example/"}, EntryMode::DesktopStart},
         }) {
        EXPECT_EQ(select_entry_mode(arguments), mode) << ::testing::PrintToString(arguments);
    }
}

TEST(EntryMode, ReadsTheAppPidAsAnUnsigned32BitNumber)
{
    struct Case {
        ArgumentList arguments;
        std::optional<std::uint32_t> pid;
    };
    for (auto const& [arguments, pid] : {
             Case{{"zolk", "--app-pid", "4242"}, 4242u},
             Case{{"zolk", "--app-pid", "4294967295"}, 4294967295u},
             Case{{"zolk", "--app-pid", "4294967296"}, std::nullopt},
             Case{{"zolk", "--app-pid", "abc"}, std::nullopt},
             Case{{"zolk", "--app-pid", "-1"}, std::nullopt},
             Case{{"zolk", "--app-pid", "12x"}, std::nullopt},
             Case{{"zolk", "--app-pid", ""}, std::nullopt},
             Case{{"zolk", "--app-pid"}, std::nullopt},
             Case{{"zolk", "--app-pid", "7", "--app-pid", "8"}, 7u},
             Case{{"zolk"}, std::nullopt},
         }) {
        EXPECT_EQ(app_pid_argument(arguments), pid) << ::testing::PrintToString(arguments);
    }
}

class ZolkProcess : public ::testing::Test {
protected:
    zolk::testing::TempDir temp;
    std::filesystem::path runtime = temp / "runtime";
    std::filesystem::path data = temp / "data";

    void SetUp() override
    {
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(data / "com.velmorant.zolk" / "updates");
    }
    zolk::testing::ChildEnd run(std::vector<std::string> const& arguments)
    {
        return zolk::testing::run_zolk(arguments,
                                       {{"XDG_RUNTIME_DIR", runtime.string()}, {"XDG_DATA_HOME", data.string()}},
                                       temp / "stderr.txt");
    }
};

TEST_F(ZolkProcess, ModesThatEndTheProcessEndItWithTheirStatus)
{
    std::string const in_scope = (data / "com.velmorant.zolk" / "updates").string();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        bool says_something;
    };
    for (auto const& [arguments, status, says_something] : {
             // The helpers of these modes are not part of this build: each says so on one line.
             Case{{"--zolk-media"}, 1, true},
             Case{{"--zolk-claude-engine"}, 1, true},
             Case{{"--zolk-antigravity-engine"}, 1, true},
             Case{{"--open-url", "https://a.example/", "--voice-duck-watch", "/state", "12"}, 1, true},
             // The update modes report through their status only.
             Case{{"--watch-zolk-update", "--install-zolk-update", "--recovery-data", in_scope, "--watch-target",
                   "2.0.0", "--watch-previous", "1.0.0"},
                  1, false},
             Case{{"--install-zolk-update", "--app-pid", "abc", "--recovery-data", in_scope, "--watch-target",
                   "2.0.0", "--watch-previous", "1.0.0"},
                  1, false},
             Case{{"--recover-update", "--recovery-data", "/elsewhere", "--recovery-version", "1.0.0"}, 1, false},
             Case{{"--recover-update"}, 1, false},
         }) {
        auto const end = run(arguments);
        std::string const shown = ::testing::PrintToString(arguments);
        EXPECT_EQ(end.status, status) << shown;
        EXPECT_EQ(!end.error_output.empty(), says_something) << shown << end.error_output;
        if (says_something) {
            EXPECT_EQ(std::count(end.error_output.begin(), end.error_output.end(), '\n'), 1) << end.error_output;
        }
    }
}

TEST_F(ZolkProcess, ASecondStartHandsItsRequestToTheRunningInstanceAndEnds)
{
    std::mutex lock;
    std::vector<std::string> received;
    auto const listener = InstanceListener::start(
        edition_identity("com.velmorant.zolk"),
        [&](std::string_view message) {
            std::lock_guard guard(lock);
            received.emplace_back(message);
            return true;
        },
        InstanceListenerSettings{.folder = runtime / "com.velmorant.zolk"});
    ASSERT_TRUE(listener);
    ASSERT_TRUE(zolk::testing::eventually([&] { return listener->serving(); }));

    auto const shown = run({});
    EXPECT_EQ(shown.status, 0) << shown.error_output;
    auto const linked = run({"http://earlier.example/", "--open-url", "https://Example.com/page"});
    EXPECT_EQ(linked.status, 0) << linked.error_output;
    auto const bare = run({"https://bare.example"});
    EXPECT_EQ(bare.status, 0) << bare.error_output;

    std::lock_guard guard(lock);
    EXPECT_EQ(received,
              (std::vector<std::string>{"zolk:show", "https://example.com/page", "https://bare.example/"}));
}

}  // namespace
}  // namespace zolk::desktop

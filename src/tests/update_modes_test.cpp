#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "entry/command_line.hpp"
#include "support/temp_dir.hpp"
#include "update_modes/recovery_scope.hpp"
#include "update_modes/update_modes.hpp"
#include "updater/app_process.hpp"

namespace zolk::desktop {
namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
public:
    void set(char const* name, std::optional<std::string> const& value)
    {
        if (!m_saved.contains(name)) {
            char const* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        for (auto const& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

class UpdateModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment.set("XDG_DATA_HOME", (temp / "data").string());
        std::filesystem::create_directories(app_data / "updates");
    }

    zolk::testing::TempDir temp;
    ScopedEnvironment environment;
    std::filesystem::path app_data = temp / "data" / "com.velmorant.zolk";
    std::string in_scope = (app_data / "updates").string();
};

std::string outcome_text(UpdateOutcome const& outcome)
{
    return outcome ? std::string("ok") : outcome.error();
}

TEST(RecoveryScope, ComparesWholeComponents)
{
    struct Case {
        char const* path;
        bool inside;
    };
    for (auto const& [path, inside] : {
             Case{"/home/u/.local/share/com.velmorant.zolk", true},
             Case{"/home/u/.local/share/com.velmorant.zolk/", true},
             Case{"/home/u/.local/share/com.velmorant.zolk/updates/recovery", true},
             Case{"/home/u/.local//share/com.velmorant.zolk/updates", true},
             Case{"/home/u/.local/share/com.velmorant.zolk2/updates", false},
             Case{"/home/u/.local/share/com.velmorant.zol", false},
             Case{"/home/u/.local/share", false},
             Case{"home/u/.local/share/com.velmorant.zolk", false},
             Case{"/home/u/.local/share/com.velmorant.zolk/../com.velmorant.zolk2", false},
             Case{"/home/u/.local/share/com.velmorant.zolk/updates/../../../../../etc", false},
             Case{"/home/u/.local/share/com.velmorant.zolk/..", false},
             Case{"/home/u/.local/share/com.velmorant.zolk/..hidden", true},
         }) {
        EXPECT_EQ(recovery_path_in_scope(path, "/home/u/.local/share/com.velmorant.zolk"), inside) << path;
    }
}

TEST(RecoveryScope, TheApplicationDataFolderFollowsTheDataHome)
{
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", "/srv/data");
    environment.set("HOME", "/home/u");
    EXPECT_EQ(application_data_folder(), std::filesystem::path("/srv/data/com.velmorant.zolk"));
    environment.set("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(application_data_folder(), std::filesystem::path("/home/u/.local/share/com.velmorant.zolk"));
    environment.set("XDG_DATA_HOME", std::nullopt);
    environment.set("HOME", std::nullopt);
    EXPECT_EQ(application_data_folder(), std::nullopt);
}

TEST_F(UpdateModes, CheckTheirSwitchesAndTheScopeBeforeRunningTheirOperation)
{
    // Every mode that passes its checks reaches its update operation, which on this platform answers that no
    // update can be carried out.
    std::string const reached = kUpdateUnavailableCode;
    std::string const sibling = (temp / "data" / "com.velmorant.zolk2" / "updates").string();
    std::string const climbing = in_scope + "/../../../..";
    struct Case {
        ArgumentList arguments;
        std::string watch_or_install;
        std::string recover;
    };
    for (auto const& c : {
             Case{{"zolk", "--recovery-data", in_scope, "--watch-target", "2.0.0", "--watch-previous", "1.0.0",
                   "--recovery-version", "1.0.0"},
                  reached, reached},
             Case{{"zolk", "--recovery-data", app_data.string(), "--watch-target", "2.0.0", "--watch-previous",
                   "1.0.0", "--recovery-version", "1.0.0", "--verify-recovery"},
                  reached, reached},
             Case{{"zolk", "--watch-target", "2.0.0", "--watch-previous", "1.0.0", "--recovery-version", "1.0.0"},
                  kRecoveryArguments, kRecoveryArguments},
             Case{{"zolk", "--watch-target", "2.0.0", "--watch-previous", "1.0.0", "--recovery-version", "1.0.0",
                   "--recovery-data"},
                  kRecoveryArguments, kRecoveryArguments},
             // Only the first occurrence counts, and its value is taken even when it is a switch.
             Case{{"zolk", "--recovery-data", "--recovery-data", in_scope, "--watch-target", "2.0.0",
                   "--watch-previous", "1.0.0", "--recovery-version", "1.0.0"},
                  kRecoveryScope, kRecoveryScope},
             Case{{"zolk", "--recovery-data", in_scope, "--watch-previous", "1.0.0", "--recovery-version", "1.0.0"},
                  kRecoveryArguments, reached},
             Case{{"zolk", "--recovery-data", in_scope, "--watch-target", "2.0.0", "--recovery-version", "1.0.0"},
                  kRecoveryArguments, reached},
             Case{{"zolk", "--recovery-data", in_scope, "--watch-target", "2.0.0", "--watch-previous", "1.0.0"},
                  reached, kRecoveryArguments},
             Case{{"zolk", "--recovery-data", sibling, "--watch-target", "2.0.0", "--watch-previous", "1.0.0",
                   "--recovery-version", "1.0.0"},
                  kRecoveryScope, kRecoveryScope},
             Case{{"zolk", "--recovery-data", climbing, "--watch-target", "2.0.0", "--watch-previous", "1.0.0",
                   "--recovery-version", "1.0.0"},
                  kRecoveryScope, kRecoveryScope},
             Case{{"zolk", "--recovery-data", "updates", "--watch-target", "2.0.0", "--watch-previous", "1.0.0",
                   "--recovery-version", "1.0.0"},
                  kRecoveryScope, kRecoveryScope},
         }) {
        std::string const shown = c.arguments.size() > 2 ? c.arguments[2] : "";
        EXPECT_EQ(outcome_text(run_update_watch_mode(c.arguments)), c.watch_or_install) << shown;
        EXPECT_EQ(outcome_text(run_update_install_mode(c.arguments, std::nullopt)), c.watch_or_install) << shown;
        EXPECT_EQ(outcome_text(run_update_recover_mode(c.arguments)), c.recover) << shown;
    }
}

TEST_F(UpdateModes, WithoutADataHomeEveryModeFailsOnItsArgumentsBeforeTheScope)
{
    environment.set("XDG_DATA_HOME", std::nullopt);
    environment.set("HOME", std::nullopt);
    ArgumentList const arguments{"zolk", "--recovery-data", "/elsewhere", "--watch-target", "2.0.0",
                                 "--watch-previous", "1.0.0", "--recovery-version", "1.0.0"};
    EXPECT_EQ(outcome_text(run_update_watch_mode(arguments)), kRecoveryArguments);
    EXPECT_EQ(outcome_text(run_update_install_mode(arguments, std::nullopt)), kRecoveryArguments);
    EXPECT_EQ(outcome_text(run_update_recover_mode(arguments)), kRecoveryArguments);
}

// A child that waits to be ended, standing for the running program.
class WaitingProcess {
public:
    WaitingProcess() : m_pid(::fork())
    {
        if (m_pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~WaitingProcess()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    [[nodiscard]] pid_t pid() const { return m_pid; }

private:
    pid_t m_pid;
};

bool descriptor_open(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST_F(UpdateModes, TheInstallModeClosesTheProgramsHandleWhenItFails)
{
    WaitingProcess program;
    for (std::string const& recovery_data : {(temp / "elsewhere").string(), in_scope}) {
        auto handle = open_app_process(static_cast<std::uint32_t>(program.pid()));
        ASSERT_TRUE(handle);
        int const fd = handle->get();
        ArgumentList const arguments{"zolk", "--install-zolk-update", "--recovery-data", recovery_data,
                                     "--watch-target", "2.0.0", "--watch-previous", "1.0.0"};
        EXPECT_FALSE(run_update_install_mode(arguments, std::move(handle)));
        EXPECT_FALSE(descriptor_open(fd)) << recovery_data;
    }
}

TEST(AppProcess, FindsALiveProcessByItsId)
{
    EXPECT_TRUE(open_app_process(static_cast<std::uint32_t>(::getpid())));
    EXPECT_FALSE(open_app_process(0));
    EXPECT_FALSE(open_app_process(4'294'967'295u));
    pid_t const ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    EXPECT_FALSE(open_app_process(static_cast<std::uint32_t>(ended)));
}

}  // namespace
}  // namespace zolk::desktop

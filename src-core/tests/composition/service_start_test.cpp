// The composition root: the service the desktop starts, and the features' hooks it registers.
#include "composition/service_start.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/any_io_executor.hpp>

#include "foundation/boot_trace.hpp"
#include "programs/program_registry.hpp"
#include "service/views/chat_live.hpp"
#include "service/open_service.hpp"
#include "service/service_fixture.hpp"

namespace zolk::composition {
namespace {

namespace fs = std::filesystem;

TEST(ServiceStart, NamesTheAgentDesktopAfterTheRootTheSameWayOnEveryStart)
{
    auto const name = agent_desktop_name_for("/data/zolk");
    ASSERT_EQ(name.size(), 23U);
    EXPECT_EQ(name.substr(0, 11), "ZolkAgente-");
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 11), std::string::npos);
    EXPECT_EQ(agent_desktop_name_for("/data/zolk"), name);
    EXPECT_NE(agent_desktop_name_for("/data/otro"), name);
}

// start_service changes process-wide state (the environment, the agent desktop's name); each case restores it.
class StartService : public service::testing::ServiceFixture {
protected:
    void SetUp() override
    {
        ::unsetenv("ZOLK_CLAUDE_HOME");
        programs::reset_programs_for_testing();
        reset_boot_trace_for_testing();
    }
    void TearDown() override { ::unsetenv("ZOLK_CLAUDE_HOME"); }

    Result<std::shared_ptr<service::Service>> start()
    {
        return start_service(ServiceStartOptions{
            .root = dir.path(),
            .app_db_path = app_db(),
            .engine_program = zolk::testing::fake_engine_path(),
            .engine_program_digest = harness::testing::file_sha256(zolk::testing::fake_engine_path()),
            .executor = runtime->executor(),
            .blocking_executor = runtime->blocking_executor(),
            .harness_settings = harness::testing::fast_settings()});
    }
};

TEST_F(StartService, SetsTheClaudeHomeMarksItsPhasesAndLinksTheService)
{
    auto service = ZOLK_ASSERT_OK(start());
    auto const claude_home = core_dir() / "claude-code";
    ASSERT_NE(std::getenv("ZOLK_CLAUDE_HOME"), nullptr);
    EXPECT_EQ(fs::path(std::getenv("ZOLK_CLAUDE_HOME")), claude_home);
    EXPECT_TRUE(fs::is_directory(claude_home));

    std::vector<std::string> names;
    for (auto const& phase : boot_trace_phases())
        names.push_back(phase.name);
    EXPECT_EQ(names, (std::vector<std::string>{"cli_adopted", "harness", "store_open"}));
    EXPECT_EQ(programs::agent_desktop_name(), agent_desktop_name_for(service->root()));
    EXPECT_TRUE(service->store_maintenance_running());
}

TEST_F(StartService, LeavesAClaudeHomeAlreadySetAsItIs)
{
    ::setenv("ZOLK_CLAUDE_HOME", "/nonexistent/claude", 1);
    auto service = ZOLK_ASSERT_OK(start());
    EXPECT_STREQ(std::getenv("ZOLK_CLAUDE_HOME"), "/nonexistent/claude");
    EXPECT_FALSE(fs::exists(core_dir() / "claude-code"));
}

// The features' decorators reach the service through the composition root alone: the same chat read through a
// service opened without them carries none of their marks.
TEST_F(StartService, OpenServiceRegistersEveryFeaturesDecorators)
{
    create();
    seed(service::testing::ServiceFixture::kInsertChat, "c1", "Uno", "t1", "ready", 1.0);
    auto composed = ZOLK_ASSERT_OK(open());
    Json const decorated = ZOLK_ASSERT_OK(service::read_chat_live(*composed, "c1"));
    EXPECT_EQ(decorated["schedule_available"], false) << "the scheduled tasks' decorator ran";
    composed.reset();

    auto bare = ZOLK_ASSERT_OK(service::open_service(service::ServiceOptions{.root = dir.path(),
                                                                             .app_db_path = app_db(),
                                                                             .harness = harness,
                                                                             .blocking_executor =
                                                                                 runtime->blocking_executor()}));
    Json const plain = ZOLK_ASSERT_OK(service::read_chat_live(*bare, "c1"));
    EXPECT_FALSE(plain.contains("schedule_available"));
}

}  // namespace
}  // namespace zolk::composition

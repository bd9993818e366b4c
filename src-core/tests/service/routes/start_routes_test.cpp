// The interface's start state as the service reads it: the bootstrap read's additions over the start state, and the
// start state's own failure answered as it is.
#include <cstdlib>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "friction/friction_journal.hpp"
#include "harness/connection/engine_stop.hpp"
#include "service/routes/route_entry_fixture.hpp"

namespace zolk::service::testing {
namespace {

namespace step = zolk::testing::fake_step;
using zolk::testing::is_error;

// Sets or clears an environment variable for one test and puts the earlier value back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(char const* name, std::optional<std::string> value) : m_name(name)
    {
        if (char const* earlier = std::getenv(name))
            m_earlier = earlier;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_earlier)
            ::setenv(m_name, m_earlier->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;

private:
    char const* m_name;
    std::optional<std::string> m_earlier;
};

class StartRoutes : public RouteEntryFixture {
public:
    void SetUp() override
    {
        RouteEntryFixture::SetUp();
        scenario.on("account/read", {step::reply(Json{{"account", nullptr}})});
        scenario.write();
    }

    void TearDown() override
    {
        if (harness)
            run(harness::stop_engine(*harness));
    }

    Json bootstrap()
    {
        return ZOLK_ASSERT_OK(read("/api/bootstrap", ServerContext{.csrf_token = "token-1", .window_host = {}}));
    }
};

TEST_F(StartRoutes, TheBootstrapReadAddsTheTokenAndTheSwitchesToTheStartState)
{
    Json const answer = bootstrap();
    EXPECT_EQ(answer["csrf"], "token-1");
    EXPECT_EQ(answer["debug_log"], true);
    EXPECT_EQ(answer["voice_feature"], false);
    EXPECT_TRUE(answer["friction"].is_boolean());
    EXPECT_TRUE(answer["profile_id"].is_string());

    Json const state = ZOLK_ASSERT_OK(read("/api/v2/state"));
    EXPECT_EQ(state["profile_id"], answer["profile_id"]);
    for (auto const* added : {"csrf", "debug_log", "friction", "voice_feature"})
        EXPECT_FALSE(state.contains(added)) << added;
}

TEST_F(StartRoutes, VoiceIsOnOnlyWhenItsFeatureFileSaysTrue)
{
    struct Case {
        std::optional<std::string> file;
        bool on;
    };
    auto const path = core_dir() / "voice" / "feature.json";
    std::filesystem::create_directories(path.parent_path());
    for (auto const& c : std::initializer_list<Case>{{std::nullopt, false},
                                                     {R"({"on": true})", true},
                                                     {R"({"on": "yes"})", false},
                                                     {R"({"on": 1})", false},
                                                     {"{not json", false}}) {
        std::filesystem::remove(path);
        if (c.file)
            std::ofstream(path) << *c.file;
        EXPECT_EQ(bootstrap()["voice_feature"], c.on) << c.file.value_or("(no file)");
    }
}

TEST_F(StartRoutes, FrictionTellsWhetherAFrictionFolderIsFoundWithoutNamingIt)
{
    friction::reset_build_identity_for_testing();
    {
        ScopedEnvironment const folder("ZOLK_FRICTION_DIR", (dir / "friction").string());
        Json const answer = bootstrap();
        EXPECT_EQ(answer["friction"], true);
        EXPECT_EQ(compact_json(answer).find((dir / "friction").string()), std::string::npos);
    }
    {
        // Before the program's build identity is set, only the variable names a folder.
        ScopedEnvironment const none("ZOLK_FRICTION_DIR", std::nullopt);
        EXPECT_EQ(bootstrap()["friction"], false);
    }
}

TEST_F(StartRoutes, AFailedStateReadIsAnsweredAsItIsWithNothingAdded)
{
    exec("INSERT INTO desktop_profile(key,value) VALUES('personalization','{not json') "
         "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
    for (auto const* path : {"/api/bootstrap", "/api/v2/state"}) {
        EXPECT_TRUE(is_error(read(path), "stored_data_invalid", 500,
                             "El registro guardado requiere recuperación; no se sobrescribirá."))
            << path;
    }
}

}  // namespace
}  // namespace zolk::service::testing

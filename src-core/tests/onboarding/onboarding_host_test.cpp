#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app_store/app_store.hpp"
#include "onboarding/onboarding_host.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::onboarding {
namespace {

class OnboardingHostRow : public ::testing::Test {
public:
    OnboardingHostRow() { store = ZOLK_ASSERT_OK(app_store::open_app_store(dir / "core" / "app.sqlite3")); }

    void exec(std::string const& sql)
    {
        auto lock = ZOLK_ASSERT_OK(store->lock());
        ZOLK_ASSERT_OK(lock.db().exec(sql));
    }

    zolk::testing::TempDir dir;
    std::shared_ptr<app_store::AppStore> store;
};

TEST_F(OnboardingHostRow, IsAbsentUntilAHostConversationBegins)
{
    EXPECT_FALSE(ZOLK_ASSERT_OK(load_onboarding_host(*store)).has_value());
    // The first read created the onboarding's tables; reading again finds them as they are.
    exec("INSERT INTO zolk_onboarding_host(id,intro_operation,state,started_ms) VALUES(1,'intro','starting',7)");
    auto const host = ZOLK_ASSERT_OK(load_onboarding_host(*store));
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(host->intro_operation, "intro");
    EXPECT_EQ(host->state, "starting");
    EXPECT_EQ(host->started_ms, 7);
    EXPECT_FALSE(host->operation_id || host->chat_id || host->mode || host->model || host->effort ||
                 host->error_code || host->finished_ms || host->prompt);
    EXPECT_FALSE(host->questions_closed);
    EXPECT_FALSE(host->skipped);
}

TEST_F(OnboardingHostRow, ReadsEveryColumn)
{
    ASSERT_FALSE(ZOLK_ASSERT_OK(load_onboarding_host(*store)).has_value());
    exec("INSERT INTO zolk_onboarding_host VALUES(1,'intro','failed','op','chat','fast','m','low','engine_lost',7,9,1,"
         "2,'Eres el anfitrión.')");
    auto const host = ZOLK_ASSERT_OK(load_onboarding_host(*store));
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(host->state, "failed");
    EXPECT_EQ(host->operation_id, "op");
    EXPECT_EQ(host->chat_id, "chat");
    EXPECT_EQ(host->mode, "fast");
    EXPECT_EQ(host->model, "m");
    EXPECT_EQ(host->effort, "low");
    EXPECT_EQ(host->error_code, "engine_lost");
    EXPECT_EQ(host->finished_ms, 9);
    EXPECT_TRUE(host->questions_closed);
    // Only the stored 1 counts as true.
    EXPECT_FALSE(host->skipped);
    EXPECT_EQ(host->prompt, "Eres el anfitrión.");
}

}  // namespace
}  // namespace zolk::onboarding

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app_store/app_store.hpp"
#include "onboarding/onboarding_operations.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::onboarding {
namespace {

class OnboardingOperations : public ::testing::Test {
public:
    OnboardingOperations() { store = ZOLK_ASSERT_OK(app_store::open_app_store(dir / "core" / "app.sqlite3")); }

    void exec(std::string const& sql)
    {
        auto lock = ZOLK_ASSERT_OK(store->lock());
        ZOLK_ASSERT_OK(lock.db().exec(sql));
    }

    zolk::testing::TempDir dir;
    std::shared_ptr<app_store::AppStore> store;
};

TEST_F(OnboardingOperations, TheHostRowAnswersOnlyForItsOperationWhileActive)
{
    EXPECT_FALSE(active_host_for_operation(*store, "host-op").has_value());  // no row yet

    struct Case {
        char const* state;
        char const* operation;  // nullptr: no operation stored
        bool found;
    };
    Case const cases[] = {
        {"starting", "host-op", true}, {"running", "host-op", true},   {"done", "host-op", false},
        {"failed", "host-op", false},  {"running", "other-op", false}, {"running", nullptr, false},
    };
    for (auto const& c : cases) {
        std::string const operation = c.operation ? "'" + std::string(c.operation) + "'" : "NULL";
        exec("INSERT OR REPLACE INTO zolk_onboarding_host(id,intro_operation,state,operation_id,model,effort,"
             "started_ms) VALUES(1,'intro-op','"
             + std::string(c.state) + "'," + operation + ",'gpt-6.1-sol','low',7)");
        auto const host = active_host_for_operation(*store, "host-op");
        ASSERT_EQ(host.has_value(), c.found) << c.state << " " << operation;
        if (host) {
            EXPECT_EQ(host->model, "gpt-6.1-sol");
            EXPECT_EQ(host->effort, "low");
        }
    }
}

}  // namespace
}  // namespace zolk::onboarding

// A harness connected to the fake engine, with the accounts and catalogue entries the model tests share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness::testing {

// A catalogue entry announcing the given efforts.
inline Json model_entry(std::string model, std::vector<std::string> const& efforts = {"low", "medium", "high"})
{
    Json supported = Json::array();
    for (auto const& effort : efforts)
        supported.push_back(Json{{"reasoningEffort", effort}});
    return Json{{"model", std::move(model)}, {"supportedReasoningEfforts", std::move(supported)}};
}

// An "account/read" answer; a null account answers without one.
inline Json account_answer(Json account)
{
    return account.is_null() ? Json{{"requiresOpenaiAuth", true}} : Json{{"account", std::move(account)}};
}

inline Json plus_account(std::string email = "ana@example.com")
{
    return Json{{"type", "rezivod"}, {"email", std::move(email)}, {"planType", "plus"}};
}

struct ModelFixture : HarnessFixture {
    // Ends the engine and forgets what it received, so the next connect starts on a fresh scenario.
    void restart(zolk::testing::FakeEngineScenario const& next)
    {
        run(stop_engine(*harness));
        std::filesystem::remove(scenario.record_path());
        next.write();
        auto connected = run(connect_engine(harness));
        ASSERT_TRUE(connected.has_value()) << connected.error();
    }

    // The `params` of the requests the engine received with this method, in order.
    std::vector<Json> received(std::string_view method) const { return scenario.sent_params(method); }

    void TearDown() override
    {
        if (harness)
            run(stop_engine(*harness));
    }
};

}  // namespace zolk::harness::testing

#include <gtest/gtest.h>

#include "harness/accounts/subagent_model_default.hpp"
#include "model_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;
using testing::account_answer;
using testing::model_entry;
using testing::plus_account;
using zolk::testing::is_error_code;

// The request parameters a thread start has assembled before the sub-agent model is settled.
Json const kParams = {{"config", {{"agents.default_subagent_model", "old"}, {"sandbox_mode", "kept"}}},
                      {"model", "gpt-6.1-sol"}};

struct SubagentModelDefault : testing::ModelFixture {
    Result<void> ensure(Json& params, std::filesystem::path folder = "/srv/project")
    {
        return run(ensure_subagent_default(*harness, std::move(folder), params));
    }
    void serve_catalogue()
    {
        Json const page = {{"data", {model_entry("gpt-6.1-sol")}}};
        scenario.on("model/list", {step::reply(page)});
    }
};

TEST_F(SubagentModelDefault, TheEnginesOwnSettingInAnEnabledPlaceWinsOverTheProgramsChoice)
{
    auto const layer = [](Json agents, Json disabled) {
        return Json{{"name", {{"type", "project"}}}, {"config", {{"agents", std::move(agents)}}},
                    {"disabledReason", std::move(disabled)}};
    };
    struct Case {
        char const* name;
        Json answer;
        bool engine_setting;
    };
    std::vector<Case> const cases{
        {"project layer names the model",
         {{"config", Json::object()}, {"layers", {layer({{"default_subagent_model", "gpt-x"}}, nullptr)}}}, true},
        {"only a disabled layer names it",
         {{"config", Json::object()}, {"layers", {layer({{"default_subagent_model", "gpt-x"}}, "untrusted")}}}, false},
        {"effective config names only the effort",
         {{"config", {{"agents", {{"default_subagent_reasoning_effort", "low"}}}}}, {"layers", Json::array()}}, true},
        {"a layer without disabledReason names the effort",
         {{"config", Json::object()},
          {"layers", {Json{{"config", {{"agents", {{"default_subagent_reasoning_effort", "low"}}}}}}}}}, true},
        {"null values and odd layers", {{"config", {{"agents", {{"default_subagent_model", nullptr}}}}}, {"layers", "odd"}},
         false},
    };
    create();
    for (std::size_t i = 0; i < cases.size(); ++i)
        scenario.rule({.method = "config/read",
                       .params = Json{{"includeLayers", true}},
                       .nth = i + 1,
                       .then = {step::reply(cases[i].answer)}});
    scenario.on("account/read", {step::reply(account_answer(plus_account()))});
    serve_catalogue();
    connect();

    Json written = kParams;
    written["config"]["agents.default_subagent_model"] = "gpt-6.1-sol";
    written["config"]["agents.default_subagent_reasoning_effort"] = "medium";
    for (auto const& c : cases) {
        Json params = kParams;
        ZOLK_EXPECT_OK(ensure(params));
        EXPECT_TRUE(json_strict_equal(params, c.engine_setting ? kParams : written)) << c.name << ": " << params;
    }
    auto const reads = received("config/read");
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(compact_json(reads.back()), R"({"cwd":"/srv/project","includeLayers":true})");
}

TEST_F(SubagentModelDefault, NoKnownPlanLeavesTheParametersAndAnAccountSwitchFailsWithoutChangingThem)
{
    create();
    Json other = plus_account("otra@example.com");
    scenario.rule({.method = "account/read", .nth = 1, .then = {step::reply(account_answer(nullptr))}})
        .rule({.method = "account/read", .nth = 2, .then = {step::reply(account_answer(plus_account()))}})
        .rule({.method = "account/read", .nth = 3, .then = {step::reply(account_answer(other))}});
    serve_catalogue();
    connect();

    Json params = kParams;
    ZOLK_EXPECT_OK(ensure(params));
    EXPECT_TRUE(json_strict_equal(params, kParams));
    EXPECT_TRUE(received("model/list").empty());

    // Resolved for one account, checked against another.
    EXPECT_TRUE(is_error_code(ensure(params), "model_account_changed"));
    EXPECT_TRUE(json_strict_equal(params, kParams));

    // A folder name that is not UTF-8 is never sent.
    auto const requests = scenario.recorded_messages().size();
    EXPECT_TRUE(is_error_code(ensure(params, std::filesystem::path("/srv/\xff")), "workspace_unavailable"));
    EXPECT_EQ(scenario.recorded_messages().size(), requests);
}

}  // namespace
}  // namespace zolk::harness

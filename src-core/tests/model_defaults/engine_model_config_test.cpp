#include <gtest/gtest.h>

#include "model_defaults/engine_model_config.hpp"

namespace zolk::model_defaults {
namespace {

Json origin(char const* type) { return Json{{"name", {{"type", type}}}, {"version", "1"}}; }

Json layer(char const* type, Json config, Json disabled)
{
    return Json{{"name", {{"type", type}}}, {"config", std::move(config)}, {"disabledReason", std::move(disabled)}};
}

TEST(EngineModelConfig, OnlyTheEnginesOwnConfigurationFixesTheModel)
{
    struct Case {
        char const* name;
        Json answer;
        bool fixed;
    };
    std::vector<Case> const cases{
        {"nothing set", Json{{"config", Json::object()}, {"origins", Json::object()}, {"layers", Json::array()}},
         false},
        {"packaged model", Json{{"config", {{"model", "m"}}}, {"origins", {{"model", origin("packagedDefaults")}}}},
         false},
        {"user model", Json{{"config", {{"model", "m"}}}, {"origins", {{"model", origin("user")}}}}, true},
        {"model without origin", Json{{"config", {{"model", "m"}}}}, true},
        {"effort without origin", Json{{"config", {{"model_reasoning_effort", "high"}}}}, true},
        {"packaged effort",
         Json{{"config", {{"model_reasoning_effort", "high"}}},
              {"origins", {{"model_reasoning_effort", origin("packagedDefaults")}}}},
         false},
        {"null model", Json{{"config", {{"model", nullptr}}}}, false},
        {"project layer", Json{{"config", Json::object()}, {"layers", {layer("project", {{"model", "m"}}, nullptr)}}},
         true},
        {"layer without disabledReason",
         Json{{"layers", {Json{{"name", {{"type", "user"}}}, {"config", {{"model_reasoning_effort", "low"}}}}}}}, true},
        {"disabled layer",
         Json{{"config", Json::object()}, {"layers", {layer("project", {{"model", "m"}}, "untrusted")}}}, false},
        {"packaged layer",
         Json{{"config", Json::object()}, {"layers", {layer("packagedDefaults", {{"model", "m"}}, nullptr)}}}, false},
        {"packaged value but a user layer sets it",
         Json{{"config", {{"model", "m"}}},
              {"origins", {{"model", origin("packagedDefaults")}}},
              {"layers",
               {layer("packagedDefaults", {{"model", "m"}}, nullptr), layer("user", {{"model", "u"}}, nullptr)}}},
         true},
        {"layers not an array", Json{{"layers", {{"model", "m"}}}}, false},
        {"not an object", Json("model"), false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(config_sets_model(c.answer), c.fixed) << c.name;
}

TEST(EngineModelConfig, AnyEnabledPlaceNamingTheSubagentModelCounts)
{
    auto agents_layer = [](char const* type, Json agents, Json disabled) {
        return layer(type, Json{{"agents", std::move(agents)}}, std::move(disabled));
    };
    struct Case {
        char const* name;
        Json answer;
        bool named;
    };
    std::vector<Case> const cases{
        {"effective model", Json{{"config", {{"agents", {{"default_subagent_model", "m"}}}}}}, true},
        {"effective effort", Json{{"config", {{"agents", {{"default_subagent_reasoning_effort", "low"}}}}}}, true},
        // Origins are not consulted, and a packaged-defaults layer counts.
        {"packaged origin",
         Json{{"config", {{"agents", {{"default_subagent_model", "m"}}}}},
              {"origins", {{"agents.default_subagent_model", origin("packagedDefaults")}}}},
         true},
        {"packaged layer",
         Json{{"layers", {agents_layer("packagedDefaults", {{"default_subagent_model", "m"}}, nullptr)}}}, true},
        {"disabled layer", Json{{"layers", {agents_layer("project", {{"default_subagent_model", "m"}}, "untrusted")}}},
         false},
        {"null values", Json{{"config", {{"agents", {{"default_subagent_model", nullptr}}}}}}, false},
        {"a dotted key is not the nested member", Json{{"config", {{"agents.default_subagent_model", "m"}}}}, false},
        {"layers not an array", Json{{"config", Json::object()}, {"layers", "odd"}}, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(config_sets_subagent_model(c.answer), c.named) << c.name;
}

TEST(EngineModelConfig, AChoiceIsWrittenWhereEachRequestExpectsIt)
{
    Json thread{{"config", "broken"}, {"cwd", "/p"}};
    model_config_overrides(Choice{"gpt-6.1-terra", std::nullopt}, thread);
    EXPECT_EQ(compact_json(thread), R"({"config":{"model_reasoning_effort":null},"cwd":"/p","model":"gpt-6.1-terra"})");
    model_config_overrides(Choice{"gpt-6.1-sol", "high"}, thread);
    EXPECT_EQ(compact_json(thread), R"({"config":{"model_reasoning_effort":"high"},"cwd":"/p","model":"gpt-6.1-sol"})");

    Json subagents{{"config", {{"agents.default_subagent_model", "old"}, {"web_search", "live"}}}};
    subagent_model_overrides(Choice{"gpt-6.1-sol", "medium"}, subagents);
    EXPECT_EQ(compact_json(subagents),
              R"({"config":{"agents.default_subagent_model":"gpt-6.1-sol",)"
              R"("agents.default_subagent_reasoning_effort":"medium","web_search":"live"}})");
    Json bare = Json::object();
    subagent_model_overrides(Choice{"m", std::nullopt}, bare);
    EXPECT_EQ(compact_json(bare),
              R"({"config":{"agents.default_subagent_model":"m","agents.default_subagent_reasoning_effort":null}})");

    Json turn{{"threadId", "t"}, {"effort", "low"}};
    turn_model_overrides(Choice{"gpt-6-luna", std::nullopt}, turn);
    EXPECT_EQ(compact_json(turn), R"({"effort":null,"model":"gpt-6-luna","threadId":"t"})");
}

}  // namespace
}  // namespace zolk::model_defaults

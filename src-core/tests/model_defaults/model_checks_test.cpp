#include <gtest/gtest.h>

#include "model_defaults/model_checks.hpp"
#include "support/result_assertions.hpp"

namespace zolk::model_defaults {
namespace {

using zolk::testing::is_error;

constexpr std::string_view kReasoningUnavailable
    = "El motor no anuncia el razonamiento solicitado para el modelo predeterminado.";
constexpr std::string_view kMismatch
    = "El motor no confirmó el modelo y razonamiento solicitados. Zolk no enviará el mensaje con una sustitución.";

Json entry(std::string model, std::vector<std::string> const& efforts)
{
    Json supported = Json::array();
    for (auto const& effort : efforts)
        supported.push_back(Json{{"reasoningEffort", effort}});
    return Json{{"model", std::move(model)}, {"supportedReasoningEfforts", std::move(supported)}};
}

TEST(ModelChecks, EngineAnswersNameAModelOnlyWithAValidIdAndKeepOnlyAValidEffort)
{
    struct Case {
        Json answer;
        std::optional<Choice> expected;
    };
    std::vector<Case> const cases{
        {Json{{"model", "gpt-6-astra"}, {"reasoningEffort", "Very_High-2"}}, Choice{"gpt-6-astra", "Very_High-2"}},
        {Json{{"model", "gpt-6-astra"}, {"reasoningEffort", std::string(33, 'a')}},
         Choice{"gpt-6-astra", std::nullopt}},
        {Json{{"model", "gpt-6-astra"}, {"reasoningEffort", std::string(32, 'a')}},
         Choice{"gpt-6-astra", std::string(32, 'a')}},
        {Json{{"model", "gpt-6-astra"}, {"reasoningEffort", ""}}, Choice{"gpt-6-astra", std::nullopt}},
        {Json{{"model", "gpt-6-astra"}, {"reasoningEffort", "very high"}}, Choice{"gpt-6-astra", std::nullopt}},
        {Json{{"model", "gpt-6-astra"}, {"reasoningEffort", 3}}, Choice{"gpt-6-astra", std::nullopt}},
        {Json{{"model", std::string(100, 'm')}}, Choice{std::string(100, 'm'), std::nullopt}},
        {Json{{"model", std::string(101, 'm')}}, std::nullopt},
        {Json{{"model", "gpt 6"}}, std::nullopt},
        {Json{{"model", "gpt-6-ástra"}}, std::nullopt},
        {Json{{"reasoningEffort", "low"}}, std::nullopt},
        {Json("gpt-6-astra"), std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_model_choice(c.answer), c.expected) << c.answer;
}

TEST(ModelChecks, TheCatalogueMustAnnounceTheDefaultAsAsked)
{
    std::vector<Json> const catalog{entry("gpt-6.1-sol", {"low", "medium", "high"}),
                                    Json{{"model", "bare"}},
                                    entry("empty", {}),
                                    Json{{"model", "unnamed"}, {"supportedReasoningEfforts", {Json::object()}}},
                                    entry("twice", {"low"}),
                                    entry("twice", {"high"})};
    EXPECT_TRUE(is_error(check_default_model_supported(catalog, Choice{"gpt-7", "high"}), "default_model_unavailable",
                         409,
                         "El catálogo del motor de Zolk no incluye gpt-7. Esto no confirma una restricción de tu "
                         "cuenta; comprueba la versión del motor y su catálogo. Zolk conserva el modelo elegido y no "
                         "lo sustituirá."));
    // Only an exact id is listed: no family substitute here.
    EXPECT_TRUE(is_error(check_default_model_supported(catalog, Choice{"gpt-6-sol", "high"}),
                         "default_model_unavailable", 409,
                         "El catálogo del motor de Zolk no incluye gpt-6-sol. Esto no confirma una restricción de tu "
                         "cuenta; comprueba la versión del motor y su catálogo. Zolk conserva el modelo elegido y no "
                         "lo sustituirá."));
    struct Case {
        Choice choice;
        bool supported;
    };
    std::vector<Case> const cases{
        {{"gpt-6.1-sol", "high"}, true},   {{"gpt-6.1-sol", "xhigh"}, false}, {{"gpt-6.1-sol", std::nullopt}, false},
        {{"bare", std::nullopt}, false},   {{"bare", "low"}, false},          {{"empty", std::nullopt}, false},
        {{"unnamed", std::nullopt}, true}, {{"unnamed", "low"}, false},       {{"twice", "high"}, false},
        {{"twice", "low"}, true},
    };
    for (auto const& c : cases) {
        auto const checked = check_default_model_supported(catalog, c.choice);
        if (c.supported)
            EXPECT_TRUE(checked.has_value()) << c.choice.model;
        else
            EXPECT_TRUE(is_error(checked, "default_reasoning_unavailable", 409, kReasoningUnavailable))
                << c.choice.model << " " << c.choice.effort.value_or("<none>");
    }
}

TEST(ModelChecks, TheEngineMustConfirmExactlyTheChoiceSent)
{
    struct Case {
        Choice choice;
        Json answer;
        bool confirmed;
    };
    std::vector<Case> const cases{
        {{"gpt-6.1-sol", "medium"}, Json{{"model", "gpt-6.1-sol"}, {"reasoningEffort", "medium"}}, true},
        {{"gpt-6.1-sol", "medium"}, Json{{"model", "gpt-6.1-sol"}, {"reasoningEffort", "high"}}, false},
        {{"gpt-6.1-sol", "medium"}, Json{{"model", "gpt-6.1-sol"}}, false},
        {{"gpt-6.1-sol", std::nullopt}, Json{{"model", "gpt-6.1-sol"}}, true},
        {{"gpt-6.1-sol", std::nullopt}, Json{{"model", "gpt-6.1-sol"}, {"reasoningEffort", "low"}}, false},
        // An effort the engine reports outside the effort rule counts as none.
        {{"gpt-6.1-sol", std::nullopt}, Json{{"model", "gpt-6.1-sol"}, {"reasoningEffort", "very high"}}, true},
        {{"gpt-6.1-sol", "medium"}, Json{{"model", "gpt-6.1-terra"}, {"reasoningEffort", "medium"}}, false},
        {{"gpt-6.1-sol", "medium"}, Json{{"model", "GPT-6.1-SOL"}, {"reasoningEffort", "medium"}}, false},
        {{"gpt-6.1-sol", "medium"}, Json{{"reasoningEffort", "medium"}}, false},
    };
    for (auto const& c : cases) {
        auto const result = require_confirmed_model(c.choice, c.answer);
        if (c.confirmed)
            EXPECT_TRUE(result.has_value()) << compact_json(c.answer);
        else
            EXPECT_TRUE(is_error(result, "default_model_mismatch", 409, kMismatch)) << compact_json(c.answer);
    }
}

}  // namespace
}  // namespace zolk::model_defaults

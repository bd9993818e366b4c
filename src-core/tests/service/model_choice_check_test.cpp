#include "service/send/model_choice_check.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/connection/engine_stop.hpp"
#include "service_fixture.hpp"

namespace zolk::service {
namespace {

namespace step = zolk::testing::fake_step;
using zolk::testing::is_error;

constexpr char const* kReasoningUnavailable
    = "El motor no anuncia el razonamiento solicitado para el modelo predeterminado.";

std::string model_unavailable(std::string const& model)
{
    return "El catálogo del motor de Zolk no incluye " + model
         + ". Esto no confirma una restricción de tu cuenta; comprueba la versión del motor y su catálogo. Zolk "
           "conserva el modelo elegido y no lo sustituirá.";
}

// A catalogue entry; each effort is one announced element, a null effort one without a `reasoningEffort` text.
Json entry(std::string model, std::vector<Json> const& efforts)
{
    Json supported = Json::array();
    for (auto const& effort : efforts)
        supported.push_back(effort.is_null() ? Json{{"description", "default"}} : Json{{"reasoningEffort", effort}});
    return Json{{"model", std::move(model)}, {"supportedReasoningEfforts", std::move(supported)}};
}

// Every catalogue shape the check must tell apart, in one listing.
Json catalogue()
{
    Json nova = Json{{"model", "gpt-6-nova"}, {"supportedReasoningEfforts", Json::array()}};
    Json astra = Json{{"model", "gpt-6-astra"}};
    return Json{{"data",
                 {entry("gpt-6.1-sol", {"low", "medium", "high"}), entry("gpt-6-terra", {"low", nullptr}),
                  entry("gpt-6-luna", {"low"}), entry("gpt-6-luna", {"high", nullptr}), nova, astra}},
                {"nextCursor", nullptr}};
}

struct ModelChoiceCheck : testing::ServiceFixture {
    void TearDown() override
    {
        if (harness)
            run(harness::stop_engine(*harness));
    }

    Result<void> check(Service& service, Json const& body) { return run(check_model_choice(service, body)); }
    std::size_t listings() const { return scenario.sent_params("model/list").size(); }
};

TEST_F(ModelChoiceCheck, AChoicePassesOnlyWhenTheFirstEntryOfItsModelAnnouncesItsEffort)
{
    struct Case {
        char const* name;
        Json body;
        std::optional<std::string> code;  // none: the choice passes
        std::string message = {};
    };
    std::vector<Case> const cases{
        {"listed model and effort", {{"model", "gpt-6.1-sol"}, {"effort", "high"}}, std::nullopt},
        {"no effort, an element without one", {{"model", "gpt-6-terra"}}, std::nullopt},
        {"null effort counts as none", {{"model", "gpt-6-terra"}, {"effort", nullptr}}, std::nullopt},
        {"a number as effort counts as none", {{"model", "gpt-6-terra"}, {"effort", 3}}, std::nullopt},
        {"effort not announced", {{"model", "gpt-6.1-sol"}, {"effort", "xhigh"}}, "default_reasoning_unavailable",
         kReasoningUnavailable},
        {"no effort, every element named", {{"model", "gpt-6.1-sol"}}, "default_reasoning_unavailable",
         kReasoningUnavailable},
        {"a number as effort, every element named", {{"model", "gpt-6.1-sol"}, {"effort", 3}},
         "default_reasoning_unavailable", kReasoningUnavailable},
        {"first of a twice-listed model decides", {{"model", "gpt-6-luna"}, {"effort", "low"}}, std::nullopt},
        {"second of a twice-listed model is not looked at", {{"model", "gpt-6-luna"}, {"effort", "high"}},
         "default_reasoning_unavailable", kReasoningUnavailable},
        {"second of a twice-listed model, no effort", {{"model", "gpt-6-luna"}}, "default_reasoning_unavailable",
         kReasoningUnavailable},
        {"empty announcement, an effort", {{"model", "gpt-6-nova"}, {"effort", "low"}},
         "default_reasoning_unavailable", kReasoningUnavailable},
        {"empty announcement, no effort", {{"model", "gpt-6-nova"}}, "default_reasoning_unavailable",
         kReasoningUnavailable},
        {"no announcement, an effort", {{"model", "gpt-6-astra"}, {"effort", "medium"}},
         "default_reasoning_unavailable", kReasoningUnavailable},
        {"no announcement, no effort", {{"model", "gpt-6-astra"}}, "default_reasoning_unavailable",
         kReasoningUnavailable},
        {"model not listed", {{"model", "gpt-7-orbit"}, {"effort", "low"}}, "default_model_unavailable",
         model_unavailable("gpt-7-orbit")},
        {"model differing only in case", {{"model", "GPT-6.1-SOL"}, {"effort", "low"}}, "default_model_unavailable",
         model_unavailable("GPT-6.1-SOL")},
    };
    create();
    scenario.rule({.method = "model/list", .then = {step::reply(catalogue())}});
    scenario.write();
    auto service = ZOLK_ASSERT_OK(open());

    for (auto const& c : cases) {
        auto const outcome = check(*service, c.body);
        if (!c.code)
            EXPECT_TRUE(outcome.has_value()) << c.name << ": " << outcome.error();
        else
            EXPECT_TRUE(is_error(outcome, *c.code, 409, c.message)) << c.name;
    }
    // The catalogue is read afresh for every check.
    EXPECT_EQ(listings(), cases.size());
}

TEST_F(ModelChoiceCheck, AModelThatIsNotATextIsRefusedBeforeTheEngineIsAsked)
{
    create();
    scenario.rule({.method = "model/list", .then = {step::reply(catalogue())}});
    scenario.write();
    auto service = ZOLK_ASSERT_OK(open());

    for (Json const& model : {Json(7), Json(true), Json::array({"gpt-6.1-sol"}), Json{{"id", "gpt-6.1-sol"}}}) {
        Json const body = {{"model", model}, {"effort", "low"}};
        EXPECT_TRUE(is_error(check(*service, body), "invalid_input", 409, std::string(kGenericErrorMessage)))
            << body;
    }
    EXPECT_FALSE(std::filesystem::exists(scenario.record_path()));  // the engine was never started
}

TEST_F(ModelChoiceCheck, AnEngineThatCannotStartAnswersTheCataloguesErrorAndStoresNothing)
{
    // A program whose digest does not match is refused before it runs.
    auto created = harness::Harness::create(harness::HarnessOptions{
        .data_root = dir.path(),
        .codex_runtime = {zolk::testing::fake_engine_path(), std::string(64, '0')},
        .executor = runtime->executor(),
        .settings = harness::testing::fast_settings()});
    ASSERT_TRUE(created.has_value()) << created.error();
    harness = std::move(*created);
    scenario.rule({.method = "model/list", .then = {step::reply(catalogue())}});
    scenario.write();
    auto service = ZOLK_ASSERT_OK(open());
    std::string const earlier
        = R"({"defaults":{"codex":{"principal":{"effort":"medium","model":"gpt-6-luna"}}}})";
    std::ofstream(core_dir() / "model-settings.json") << earlier;

    Json const body = {{"model", "gpt-6.1-sol"}, {"effort", "low"}};
    EXPECT_TRUE(is_error(check(*service, body), "runtime_changed", 409,
                         "El runtime cambió; hay que verificar su contrato antes de usarlo."));
    EXPECT_FALSE(std::filesystem::exists(scenario.record_path()));
    std::ifstream in(core_dir() / "model-settings.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), earlier);  // the earlier choice stays
}

}  // namespace
}  // namespace zolk::service

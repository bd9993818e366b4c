#include <gtest/gtest.h>

#include "harness/threads/thread_models.hpp"
#include "harness_fixture.hpp"

namespace zolk::harness {
namespace {

using model_defaults::Choice;

struct ThreadModels : testing::HarnessFixture {
    std::optional<std::string> reported(std::string_view thread_id)
    {
        return harness->models().engine_model(thread_id);
    }
};

TEST_F(ThreadModels, TheEnginesAnswerReplacesTheReportedModelOnlyWhenItNamesAValidOne)
{
    create();
    record_thread_model(*harness, "t1", Json{{"model", "gpt-6-astra"}, {"reasoningEffort", "high"}});
    EXPECT_EQ(reported("t1"), "gpt-6-astra");

    struct Case {
        char const* name;
        Json answer;
        std::string expected;
    };
    std::vector<Case> const cases{
        {"101 bytes", Json{{"model", std::string(101, 'a')}}, "gpt-6-astra"},
        {"empty", Json{{"model", ""}}, "gpt-6-astra"},
        {"space", Json{{"model", "gpt 6"}}, "gpt-6-astra"},
        {"not text", Json{{"model", 6}}, "gpt-6-astra"},
        {"no model", Json{{"thread", {{"id", "t1"}}}}, "gpt-6-astra"},
        {"invalid effort", Json{{"model", "org/gpt-6.1:sol_x"}, {"reasoningEffort", "very high"}}, "org/gpt-6.1:sol_x"},
        {"100 bytes", Json{{"model", std::string(100, 'b')}}, std::string(100, 'b')},
    };
    for (auto const& c : cases) {
        record_thread_model(*harness, "t1", c.answer);
        EXPECT_EQ(reported("t1"), c.expected) << c.name;
    }
    EXPECT_EQ(reported("t2"), std::nullopt);
    EXPECT_TRUE(harness->models().choices().empty());
}

TEST_F(ThreadModels, TheNextTurnsChoiceIsSetReplacedAndCleared)
{
    create();
    set_thread_model_choice(*harness, "t1", std::nullopt);  // nothing to clear
    EXPECT_TRUE(harness->models().choices().empty());

    set_thread_model_choice(*harness, "t1", Choice{"gpt-6.1-sol", "high"});
    set_thread_model_choice(*harness, "t1", Choice{"gpt-6.1-terra", std::nullopt});
    set_thread_model_choice(*harness, "t2", Choice{"gpt-6-luna", "low"});
    EXPECT_EQ(thread_model_choice(*harness, "t1"), (Choice{"gpt-6.1-terra", std::nullopt}));
    EXPECT_EQ(thread_model_choice(*harness, "t1"), (Choice{"gpt-6.1-terra", std::nullopt}));  // reading keeps it

    set_thread_model_choice(*harness, "t1", std::nullopt);
    EXPECT_EQ(thread_model_choice(*harness, "t1"), std::nullopt);
    EXPECT_EQ(thread_model_choice(*harness, "t2"), (Choice{"gpt-6-luna", "low"}));
    EXPECT_TRUE(harness->models().engine_models().empty());
}

}  // namespace
}  // namespace zolk::harness

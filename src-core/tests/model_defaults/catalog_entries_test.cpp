#include <gtest/gtest.h>

#include "model_defaults/catalog_entries.hpp"

namespace zolk::model_defaults {
namespace {

TEST(CatalogEntries, ReasoningEffortsAreReadPerElement)
{
    Json const entry = Json::parse(R"({"model":"m","supportedReasoningEfforts":)"
                                   R"([{"reasoningEffort":"low"},{"reasoningEffort":3},{"description":"x"},"high",)"
                                   R"({"reasoningEffort":"xhigh"}]})");
    EffortList const expected{"low", std::nullopt, std::nullopt, std::nullopt, "xhigh"};
    EXPECT_EQ(supported_efforts(&entry), expected);
    EXPECT_TRUE(supported_efforts(nullptr).empty());
    for (char const* text : {R"({"model":"m"})", R"({"model":"m","supportedReasoningEfforts":{"a":1}})", "[1]"}) {
        Json const other = Json::parse(text);
        EXPECT_TRUE(supported_efforts(&other).empty()) << text;
    }
}

TEST(CatalogEntries, AModelsEntryIsTheFirstThatListsItExactly)
{
    std::vector<Json> const catalog = {Json{{"model", 1}}, Json{{"model", "a"}, {"n", 1}},
                                       Json{{"model", "a"}, {"n", 2}}, Json("a"), Json{{"model", "B"}}};
    ASSERT_NE(catalog_entry_of(catalog, "a"), nullptr);
    EXPECT_EQ(catalog_entry_of(catalog, "a")->at("n"), 1);
    EXPECT_EQ(catalog_entry_of(catalog, "b"), nullptr);
    EXPECT_EQ(catalog_entry_of(catalog, "1"), nullptr);
    EXPECT_EQ(catalog_entry_model(catalog[0]), std::nullopt);
}

TEST(CatalogEntries, AnAbsentEffortIsHeldOnlyByAnUnnamedItem)
{
    EffortList const named{"low", "high"};
    EffortList const mixed{"low", std::nullopt};
    EXPECT_TRUE(contains_effort(named, "high"));
    EXPECT_FALSE(contains_effort(named, std::nullopt));
    EXPECT_TRUE(contains_effort(mixed, std::nullopt));
    EXPECT_FALSE(contains_effort({}, std::nullopt));
    EXPECT_TRUE(all_efforts_named(named));
    EXPECT_FALSE(all_efforts_named(mixed));
    EXPECT_TRUE(all_efforts_named({}));
}

}  // namespace
}  // namespace zolk::model_defaults

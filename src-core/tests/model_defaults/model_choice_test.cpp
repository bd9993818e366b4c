#include <gtest/gtest.h>

#include "model_defaults/model_choice.hpp"

namespace zolk::model_defaults {
namespace {

TEST(ModelChoice, RecordsReadTheObjectAndTheArrayForm)
{
    Record const expected{Role::agent, Choice{"gpt-6.1-sol", "high"}, true, Choice{"gpt-6.1-terra", std::nullopt}};
    for (char const* text : {
             R"({"role":"agent","last_applied":{"model":"gpt-6.1-sol","effort":"high"},"preserved":true,)"
             R"("pending":{"model":"gpt-6.1-terra"}})",
             R"(["agent",["gpt-6.1-sol","high"],true,["gpt-6.1-terra",null]])",
         }) {
        EXPECT_EQ(record_from_json(Json::parse(text)), expected) << text;
    }
    EXPECT_EQ(compact_json(record_to_json(expected)),
              R"({"role":"agent","last_applied":{"model":"gpt-6.1-sol","effort":"high"},"preserved":true,)"
              R"("pending":{"model":"gpt-6.1-terra","effort":null}})");
    EXPECT_EQ(record_from_json(Json::parse(compact_json(record_to_json(expected)))), expected);
}

TEST(ModelChoice, ARecordMissingAnyFieldOrOfTheWrongShapeIsNotRead)
{
    for (char const* text : {
             R"({"last_applied":{"model":"m"},"preserved":false,"pending":null})",
             R"({"role":"principal","preserved":false,"pending":null})",
             R"({"role":"principal","last_applied":{"model":"m"},"pending":null})",
             R"({"role":"owner","last_applied":{"model":"m"},"preserved":false,"pending":null})",
             R"({"role":"principal","last_applied":{"effort":"low"},"preserved":false,"pending":null})",
             R"({"role":"principal","last_applied":{"model":"m"},"preserved":"yes","pending":null})",
             R"(["principal",["m"],false])",
             R"(["principal",["m"],false,null,1])",
             R"("principal")",
         }) {
        EXPECT_EQ(record_from_json(Json::parse(text)), std::nullopt) << text;
    }
    EXPECT_EQ(choice_from_json(Json::parse(R"({"model":"m","effort":5})")), std::nullopt);
    // Only the object form may leave out `pending`.
    EXPECT_EQ(record_from_json(Json::parse(R"({"role":"principal","last_applied":{"model":"m"},"preserved":false})")),
              (Record{Role::principal, Choice{"m", std::nullopt}, false, std::nullopt}));
    EXPECT_EQ(choice_from_json(Json::parse(R"({"model":"m","effort":null})")), (Choice{"m", std::nullopt}));
}

TEST(ModelChoice, ModelIdsAreCheckedByteByByte)
{
    EXPECT_TRUE(is_valid_model_id("gpt-6.1-sol"));
    EXPECT_TRUE(is_valid_model_id("vendor/model:latest_2"));
    EXPECT_TRUE(is_valid_model_id(std::string(100, 'a')));
    for (std::string const& bad : {std::string(), std::string(101, 'a'), std::string("gpt 6"),
                                   std::string("gpt\n6"), std::string("modèle"), std::string("a+b")})
        EXPECT_FALSE(is_valid_model_id(bad)) << bad;
}

}  // namespace
}  // namespace zolk::model_defaults

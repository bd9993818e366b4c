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
             R"({"role":"principal","last_applied":{"model":"m"},"preserved":false})",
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
    EXPECT_EQ(choice_from_json(Json::parse(R"({"model":"m","effort":null})")), (Choice{"m", std::nullopt}));
}

}  // namespace
}  // namespace zolk::model_defaults

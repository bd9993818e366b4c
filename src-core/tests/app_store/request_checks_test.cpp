#include <string>

#include <gtest/gtest.h>

#include "app_store/request_checks.hpp"
#include "support/result_assertions.hpp"

namespace zolk::app_store {
namespace {

constexpr std::string_view kNotObject = "La solicitud debe ser un objeto.";
constexpr std::string_view kOutsideContract = "Hay campos fuera del contrato.";
constexpr std::string_view kBadText = "El texto de la solicitud no es válido.";
constexpr std::string_view kBadOperationId = "La identidad de la acción no es válida.";

TEST(RequestChecks, RequestFieldsMustBeAnObjectWithinItsContract)
{
    for (auto const& value : std::initializer_list<Json>{Json::array(), "text", nullptr, 3})
        EXPECT_TRUE(testing::is_error(check_request_fields(value, {"title"}), "invalid_input", 400, kNotObject));
    ZOLK_EXPECT_OK(check_request_fields(Json::object(), {}));
    ZOLK_EXPECT_OK(check_request_fields(Json{{"title", nullptr}, {"body", 1}}, {"body", "title", "unused"}));
    EXPECT_TRUE(testing::is_error(check_request_fields(Json{{"title", "x"}, {"a", 1}, {"z", 2}}, {"title"}),
                                  "invalid_input", 400, kOutsideContract));
    EXPECT_TRUE(testing::is_error(check_request_fields(Json{{"Title", "x"}}, {"title"}), "invalid_input", 400,
                                  kOutsideContract));
}

TEST(RequestChecks, TextFieldIsTheTextUnchangedOrTheDefault)
{
    Json const request{{"title", "  spaced  "}, {"none", nullptr}, {"count", 3}};
    EXPECT_EQ(ZOLK_ASSERT_OK(text_field(request, "title", "d")), "  spaced  ");
    EXPECT_EQ(ZOLK_ASSERT_OK(text_field(request, "missing", "d")), "d");
    EXPECT_EQ(ZOLK_ASSERT_OK(text_field(Json::array({"title"}), "title", "d")), "d");
    EXPECT_TRUE(testing::is_error(text_field(request, "none", "d"), "invalid_input", 400, kBadText));
    EXPECT_TRUE(testing::is_error(text_field(request, "count", "d"), "invalid_input", 400, kBadText));
}

TEST(RequestChecks, OperationIdMustBeAUuidInAStandardForm)
{
    for (auto const* id : {"00000000-0000-0000-0000-000000000000", "00000000000000000000000000000000",
                           "{00000000-0000-0000-0000-000000000000}", "urn:uuid:00000000-0000-0000-0000-000000000000",
                           "ABCDEF00-0000-0000-0000-0000000000ab"})
        ZOLK_EXPECT_OK(check_operation_id(id));
    for (auto const* id : {"00000000-0000-0000-0000-00000000000", "URN:UUID:00000000-0000-0000-0000-000000000000",
                           "", "0000000g-0000-0000-0000-000000000000", " 00000000000000000000000000000000"})
        EXPECT_TRUE(testing::is_error(check_operation_id(id), "invalid_input", 400, kBadOperationId)) << id;
}

TEST(RequestChecks, KeyNamesOfCredentialsAndPrivateReasoningAreDroppedInAnyLetterCase)
{
    for (auto const* name : {"Password", "user_token", "AccessToken", "client_secret", "x-authorization",
                             "Credentials", "authUrl", "verificationUrl", "userCode", "private_reasoning",
                             "Private_Reasoning", "REASONING_CONTENT", "Chain_Of_Thought", "api_key", "OpenAI_API_Key",
                             "apiKey", "Cookie", "set_cookie", "private_key", "ssh_Private_Key", "passwd", "DB_PASSWD",
                             "TO\u212AEN"})
        EXPECT_FALSE(is_kept_json_key(name)) << name;
    for (auto const* name : {"name", "auth", "reasoning", "private", "key", "api", "count", "ñandú"})
        EXPECT_TRUE(is_kept_json_key(name)) << name;
}

TEST(RequestChecks, SanitizeDropsSecretMembersDeeplyAndCutsArrays)
{
    Json const value{{"name", "n"},
                     {"Password", "p"},
                     {"user_token", {{"name", "inner"}}},
                     {"nested", {{"api_key", "k"}, {"ok", true}}},
                     {"items", Json::array({Json{{"cookie", "c"}, {"n", 1.5}}, nullptr, "text"})}};
    Json const expected{{"name", "n"},
                        {"nested", {{"ok", true}}},
                        {"items", Json::array({Json{{"n", 1.5}}, nullptr, "text"})}};
    EXPECT_TRUE(json_strict_equal(sanitize_json(value), expected)) << sanitize_json(value).dump();

    Json numbers = Json::array();
    for (int i = 0; i < 150; ++i)
        numbers.push_back(i);
    numbers[0] = numbers;  // an array of 150 inside the first element
    auto const cut = sanitize_json(numbers);
    ASSERT_EQ(cut.size(), 100u);
    EXPECT_EQ(cut[0].size(), 100u);
    EXPECT_TRUE(json_strict_equal(cut[99], 99));
    EXPECT_TRUE(json_strict_equal(sanitize_json("x"), "x"));
}

TEST(RequestChecks, PrivateActivityKindsAreRecognisedInAnyLetterCase)
{
    for (auto const* kind : {"private", "Private_Note", "reasoning.PRIVATE", "chain_of_thought", "Chain_Of_Thought"})
        EXPECT_TRUE(is_private_activity_kind(kind)) << kind;
    for (auto const* kind : {"message", "chain", "thought", "priv"})
        EXPECT_FALSE(is_private_activity_kind(kind)) << kind;
}

}  // namespace
}  // namespace zolk::app_store

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "turn_failures/turn_failure_code.hpp"

namespace zolk::turn_failures {
namespace {

struct Case {
    char const* error;
    std::optional<std::string_view> code;
};

TEST(TurnFailureCode, ClassifiesTheEnginesErrorInfo)
{
    Case const cases[] = {
        {R"({"codexErrorInfo":"responseTooManyFailedAttempts"})", "connection"},
        {R"({"codexErrorInfo":{"httpConnectionFailed":{"httpStatusCode":502}}})", "connection"},
        {R"({"codexErrorInfo":{"sandboxError":{},"badRequest":{}}})", "badRequest"},
        {R"({"codexErrorInfo":"cyberPolicy"})", "policy"},
        {R"({"codexErrorInfo":"contextWindowExceeded","message":"x"})", "contextWindowExceeded"},
        {R"({"codexErrorInfo":"somethingNew"})", "other"},
        {R"({"message":"boom"})", "other"},
        {R"({"codexErrorInfo":null})", "other"},
        {R"({"codexErrorInfo":5})", "other"},
        {R"({"codexErrorInfo":{}})", "other"},
        {R"({"codexErrorInfo":"usageLimitExceeded"})", std::nullopt},
        {R"({"codexErrorInfo":{"usageLimitExceeded":{}}})", std::nullopt},
        {R"("boom")", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(classify_turn_error(Json::parse(c.error)), c.code);
    }
}

TEST(TurnFailureCode, GivesEachCodeItsOwnMessageAndUnknownTextsTheGeneralOne)
{
    std::string_view const codes[] = {
        "contextWindowExceeded", "sessionBudgetExceeded", "rateLimitExceeded",    "flexUnavailable",
        "serverOverloaded",      "internalServerError",   "unauthorized",         "badRequest",
        "tooManyDenials",        "threadRollbackFailed",  "sandboxError",         "policy",
        "connection",            "other"};
    std::set<std::string_view> messages;
    for (auto const code : codes) {
        EXPECT_TRUE(turn_failure_message(code).starts_with("No se pudo completar: ")) << code;
        messages.insert(turn_failure_message(code));
    }
    EXPECT_EQ(messages.size(), std::size(codes));

    EXPECT_EQ(turn_failure_message("connection"),
              "No se pudo completar: se perdió la conexión con OpenAI. Comprueba internet y vuelve a enviar el "
              "mensaje.");
    EXPECT_EQ(turn_failure_message("Connection"), turn_failure_message("other"));
    EXPECT_EQ(turn_failure_message(""),
              "No se pudo completar: Codex terminó el turno con un error sin decir el motivo. Vuelve a enviar el "
              "mensaje; si se repite, prueba con «Sesión limpia».");
}

}  // namespace
}  // namespace zolk::turn_failures

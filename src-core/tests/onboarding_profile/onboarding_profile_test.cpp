#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "onboarding_profile/onboarding_profile.hpp"
#include "support/result_assertions.hpp"

namespace zolk::onboarding_profile {
namespace {

Json j(char const* text) { return Json::parse(text); }

::testing::AssertionResult json_is(Json const& actual, Json const& expected)
{
    if (json_strict_equal(actual, expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.dump() << ", expected " << expected.dump();
}

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out.append(piece);
    return out;
}

constexpr std::string_view kInvalidName = "Escribe un nombre de 1 a 40 caracteres.";
constexpr std::string_view kInvalidColor = "Escribe un color HEX válido.";
constexpr std::string_view kStageNeedsRecovery = "El paso guardado requiere recuperación.";

TEST(OnboardingProfile, ViewOfTheDefaultPersonalizationIsTheFirstStage)
{
    // The object the application store supplies when nothing is stored yet.
    auto const view = ZOLK_ASSERT_OK(read_onboarding_view(j(R"({"stage":"context","tone":"cercano"})")));
    EXPECT_TRUE(json_is(view, j(R"({"version":0,"stage":"you","completed":false,"name":"Zolk","user_name":"",
                                    "context":"","orb_color":"#8BBDFF"})")));

    auto const stored = j(R"({"onboarding_version":3,"stage":"appearance","name":"","user_name":"Vur",
                              "context":"  hola ","orb_color":" #abc "})");
    EXPECT_TRUE(json_is(ZOLK_ASSERT_OK(read_onboarding_view(stored)),
                        j(R"({"version":3,"stage":"assistant","completed":false,"name":"","user_name":"Vur",
                              "context":"  hola ","orb_color":"#AABBCC"})")));

    auto const odd_types = j(R"({"completed":"true","name":5,"user_name":null,"context":[],"stage":1})");
    EXPECT_TRUE(json_is(ZOLK_ASSERT_OK(read_onboarding_view(odd_types)),
                        j(R"({"version":0,"stage":"you","completed":false,"name":"Zolk","user_name":"",
                              "context":"","orb_color":"#8BBDFF"})")));
}

TEST(OnboardingProfile, OlderStageListsReadIntoTheCurrentOne)
{
    struct StageCase {
        char const* stored;
        char const* stage;  // nullptr: refused
        std::int64_t version;
    };
    StageCase const cases[] = {
        {R"({"onboarding_version":2,"stage":"connect"})", "you", 2},
        {R"({"onboarding_version":2,"stage":"context"})", "you", 2},
        {R"({"onboarding_version":2,"stage":"user_name"})", "you", 2},
        {R"({"onboarding_version":2,"stage":"assistant_name"})", "you", 2},
        {R"({"onboarding_version":2,"stage":"appearance"})", "assistant", 2},
        {R"({"onboarding_version":2,"stage":"about"})", nullptr, 0},
        {R"({"onboarding_version":3,"stage":"about"})", "you", 3},
        {R"({"onboarding_version":3,"stage":"connect"})", "you", 3},
        {R"({"onboarding_version":3,"stage":"assistant_name"})", "connect", 3},
        {R"({"onboarding_version":3,"stage":"appearance"})", "assistant", 3},
        {R"({"onboarding_version":3,"stage":"you"})", nullptr, 0},
        {R"({"onboarding_version":4,"stage":"about"})", "you", 4},
        {R"({"onboarding_version":4,"stage":"connect"})", "connect", 4},
        {R"({"onboarding_version":4,"stage":"assistant_name"})", "connect", 4},
        {R"({"onboarding_version":4,"stage":"appearance"})", "assistant", 4},
        {R"({"onboarding_version":4,"stage":"context"})", nullptr, 0},
        {R"({"onboarding_version":5,"stage":"you"})", "you", 5},
        {R"({"onboarding_version":5,"stage":"connect"})", "connect", 5},
        {R"({"onboarding_version":5,"stage":"assistant"})", "assistant", 5},
        {R"({"onboarding_version":5,"stage":"connectors"})", "connectors", 5},
        {R"({"onboarding_version":5,"stage":"appearance"})", nullptr, 0},
        {R"({"onboarding_version":5,"stage":"complete"})", nullptr, 0},
        {R"({"onboarding_version":5})", nullptr, 0},
        {R"({"onboarding_version":5,"stage":3})", nullptr, 0},
        // Unknown versions, and versions that are no non-negative integers, read as the first stage.
        {R"({"onboarding_version":7,"stage":"appearance"})", "you", 7},
        {R"({"onboarding_version":1,"stage":"connectors"})", "you", 1},
        {R"({"onboarding_version":0,"stage":"connectors"})", "you", 0},
        {R"({"onboarding_version":5.0,"stage":"appearance"})", "you", 0},
        {R"({"onboarding_version":5e0,"stage":"appearance"})", "you", 0},
        {R"({"onboarding_version":-5,"stage":"appearance"})", "you", 0},
        {R"({"onboarding_version":"5","stage":"appearance"})", "you", 0},
        {R"({"onboarding_version":null,"stage":"appearance"})", "you", 0},
        // Completion overrides any version and stage.
        {R"({"onboarding_version":5,"stage":"appearance","completed":true})", "complete", 5},
        {R"({"completed":true})", "complete", 0},
    };
    for (auto const& c : cases) {
        auto const view = read_onboarding_view(j(c.stored));
        if (!c.stage) {
            EXPECT_TRUE(testing::is_error(view, "onboarding_conflict", 409, kStageNeedsRecovery)) << c.stored;
            continue;
        }
        ASSERT_TRUE(view.has_value()) << c.stored << ": " << view.error();
        EXPECT_EQ((*view)["stage"], c.stage) << c.stored;
        EXPECT_TRUE(json_is((*view)["version"], Json(c.version))) << c.stored;
    }

    // A version beyond the signed range is reported as stored and still reads as the first stage.
    auto const huge = ZOLK_ASSERT_OK(read_onboarding_view(j(R"({"onboarding_version":18446744073709551615})")));
    EXPECT_TRUE(json_is(huge["version"], Json(std::uint64_t{18446744073709551615U})));
    EXPECT_EQ(huge["stage"], "you");
}

TEST(OnboardingProfile, UnreadableStoredObjectsAreRefused)
{
    for (auto const* text : {"null", "[]", R"("you")", "5"}) {
        EXPECT_TRUE(testing::is_error(read_onboarding_view(j(text)), "onboarding_conflict", 409,
                                      "El perfil guardado requiere recuperación."))
            << text;
        EXPECT_FALSE(onboarding_past_appearance(j(text))) << text;
    }
    EXPECT_TRUE(testing::is_error(read_onboarding_view(j(R"({"orb_color":12})")), "invalid_input", 400,
                                  "El color guardado requiere recuperación."));
    EXPECT_TRUE(testing::is_error(read_onboarding_view(j(R"({"orb_color":"azul"})")), "invalid_input", 400,
                                  kInvalidColor));
}

TEST(OnboardingProfile, PastAppearanceFromTheAssistantStageOn)
{
    EXPECT_FALSE(onboarding_past_appearance(j(R"({"onboarding_version":5,"stage":"you"})")));
    EXPECT_FALSE(onboarding_past_appearance(j(R"({"onboarding_version":5,"stage":"connect"})")));
    EXPECT_TRUE(onboarding_past_appearance(j(R"({"onboarding_version":5,"stage":"assistant"})")));
    EXPECT_TRUE(onboarding_past_appearance(j(R"({"onboarding_version":2,"stage":"appearance"})")));
    EXPECT_TRUE(onboarding_past_appearance(j(R"({"onboarding_version":5,"stage":"connectors"})")));
    EXPECT_TRUE(onboarding_past_appearance(j(R"({"completed":true})")));
    EXPECT_FALSE(onboarding_past_appearance(j(R"({"onboarding_version":5,"stage":"appearance"})")));
    EXPECT_FALSE(onboarding_past_appearance(j(R"({"completed":true,"orb_color":1})")));
}

TEST(OnboardingProfile, NamesAreTrimmedAndBounded)
{
    EXPECT_EQ(ZOLK_ASSERT_OK(validate_onboarding_name("  Vur  ")), "Vur");
    EXPECT_EQ(ZOLK_ASSERT_OK(validate_onboarding_name("\u3000Ana María\u00A0")), "Ana María");
    auto const forty = repeated("ñ", 40);
    EXPECT_EQ(ZOLK_ASSERT_OK(validate_onboarding_name(" " + forty + " ")), forty);
    for (std::string const& bad : {std::string(), std::string(" \t "), repeated("ñ", 41), std::string("Ana\tMaría"),
                                  std::string("Ana\nMaría"), std::string("Ana\u0085B"), std::string("Ana\x7F")})
        EXPECT_TRUE(testing::is_error(validate_onboarding_name(bad), "invalid_input", 400, kInvalidName)) << bad;
}

TEST(OnboardingProfile, OrbColoursBecomeSixUpperCaseDigits)
{
    EXPECT_EQ(ZOLK_ASSERT_OK(normalize_orb_color("#1aF")), "#11AAFF");
    EXPECT_EQ(ZOLK_ASSERT_OK(normalize_orb_color("  #a1b2c3 ")), "#A1B2C3");
    EXPECT_EQ(ZOLK_ASSERT_OK(normalize_orb_color("#8BBDFF")), "#8BBDFF");
    for (auto const* bad : {"#12345", "a1b2c3", "#", "", "#1234567", "#abg", "##abc", "# abc", "#ａｂｃ"})
        EXPECT_TRUE(testing::is_error(normalize_orb_color(bad), "invalid_input", 400, kInvalidColor)) << bad;
}

struct StepCase {
    char const* what;
    char const* stored;
    char const* request;
    bool connected;
    char const* result;  // the whole object to store; nullptr when refused
    char const* code = nullptr;
    std::uint16_t status = 0;
    std::string_view message;
};

void check_steps(std::span<StepCase const> cases)
{
    for (auto const& c : cases) {
        auto const result = apply_onboarding_step(j(c.stored), j(c.request), c.connected);
        if (c.result) {
            ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error();
            EXPECT_TRUE(json_is(*result, j(c.result))) << c.what;
        } else {
            EXPECT_TRUE(testing::is_error(result, c.code, c.status, c.message)) << c.what;
        }
    }
}

TEST(OnboardingProfile, StepsKeepTheStageOrderAndItsRequirements)
{
    StepCase const cases[] = {
        {"request that is no object", "{}", "[]", true, nullptr, "invalid_input", 400,
         "La solicitud debe ser un objeto."},
        {"request checked before the stored object", "[]", R"({"stage":"you","completed":true})", true, nullptr,
         "invalid_input", 400, "Hay campos fuera del contrato de onboarding."},
        {"unreadable stored object", "[]", "{}", true, nullptr, "onboarding_conflict", 409,
         "El perfil guardado requiere recuperación."},
        {"stored stage unmapped", R"({"onboarding_version":5,"stage":"appearance"})", "{}", true, nullptr,
         "onboarding_conflict", 409, kStageNeedsRecovery},
        {"unknown stage name", "{}", R"({"stage":"appearance"})", true, nullptr, "invalid_input", 400,
         "El paso de onboarding no es válido."},
        {"stage that is no text", "{}", R"({"stage":1})", true, nullptr, "invalid_input", 400,
         "El paso de onboarding no es válido."},
        {"moving on without a name", R"({"stage":"context"})", R"({"stage":"connect"})", false, nullptr,
         "invalid_input", 400, kInvalidName},
        {"stored name that is no text", R"({"user_name":7})", R"({"stage":"connect"})", false, nullptr,
         "invalid_input", 400, kInvalidName},
        {"moving on with a padded name", R"({"stage":"context","tone":"cercano"})",
         R"({"stage":"connect","user_name":"  Vur  "})", false,
         R"({"stage":"connect","tone":"cercano","user_name":"Vur","onboarding_version":5,"completed":false})"},
        {"staying at the first stage needs no name", "{}", R"({"context":"   "})", false,
         R"({"stage":"you","context":"   ","onboarding_version":5,"completed":false})"},
        {"skipping a stage even when connected", "{}", R"({"stage":"assistant","user_name":"Vur"})", true,
         nullptr, "onboarding_conflict", 409, "Conserva el orden del onboarding antes de avanzar."},
        {"order checked before the values", "{}", R"({"stage":"connectors","user_name":5})", true, nullptr,
         "onboarding_conflict", 409, "Conserva el orden del onboarding antes de avanzar."},
        {"one step back", R"({"onboarding_version":5,"stage":"connectors","user_name":"Vur","name":"Orbe"})",
         R"({"stage":"assistant"})", true,
         R"({"onboarding_version":5,"stage":"assistant","user_name":"Vur","name":"Orbe","completed":false})"},
        {"to the assistant without the account", R"({"onboarding_version":5,"stage":"connect","user_name":"Vur"})",
         R"({"stage":"assistant"})", false, nullptr, "auth_required", 409,
         "Conecta tu cuenta propia antes de enviar."},
        {"staying at the assistant without the account",
         R"({"onboarding_version":5,"stage":"assistant","user_name":"Vur"})", "{}", false, nullptr,
         "auth_required", 409, "Conecta tu cuenta propia antes de enviar."},
        {"name and colour in their step", R"({"onboarding_version":5,"stage":"assistant","user_name":"Vur"})",
         R"({"stage":"connectors","name":" Orbe ","orb_color":"#abc"})", true,
         R"({"onboarding_version":5,"stage":"connectors","user_name":"Vur","name":"Orbe","orb_color":"#AABBCC",
             "completed":false})"},
        {"colour outside its step", R"({"onboarding_version":5,"stage":"assistant","user_name":"Vur"})",
         R"({"orb_color":"#abc"})", true, nullptr, "onboarding_conflict", 409, "El color se elige en su paso."},
        {"completing without a stored or sent assistant name",
         R"({"onboarding_version":5,"stage":"connectors","user_name":"Vur"})", R"({"stage":"complete"})", true,
         nullptr, "invalid_input", 400, kInvalidName},
        {"completing", R"({"onboarding_version":5,"stage":"connectors","user_name":"Vur","name":"Orbe"})",
         R"({"stage":"complete","orb_color":"#123abc"})", true,
         R"({"onboarding_version":5,"stage":"complete","user_name":"Vur","name":"Orbe","orb_color":"#123ABC",
             "completed":true})"},
        {"an older stage list is written in the current form",
         R"({"onboarding_version":4,"stage":"assistant_name","user_name":" Vur "})", "{}", false,
         R"({"onboarding_version":5,"stage":"connect","user_name":"Vur","completed":false})"},
        {"a version 2 appearance moves on to connectors",
         R"({"onboarding_version":2,"stage":"appearance","user_name":"Vur"})",
         R"({"stage":"connectors","name":"Orbe"})", true,
         R"({"onboarding_version":5,"stage":"connectors","user_name":"Vur","name":"Orbe","completed":false})"},
    };
    check_steps(cases);
}

TEST(OnboardingProfile, AfterCompletionStepsOnlyEditValues)
{
    char const* const completed = R"({"onboarding_version":3,"stage":"about","completed":true,"user_name":""})";
    StepCase const cases[] = {
        {"a new name alone keeps the version and skips the person's name", completed, R"({"name":" Nuevo "})", true,
         R"({"onboarding_version":3,"stage":"complete","completed":true,"user_name":"","name":"Nuevo"})"},
        {"the colour may change after completion", completed, R"({"orb_color":"#fff"})", true,
         R"({"onboarding_version":3,"stage":"complete","completed":true,"user_name":"","orb_color":"#FFFFFF"})"},
        {"complete named again", completed, R"({"stage":"complete","context":"x"})", true,
         R"({"onboarding_version":3,"stage":"complete","completed":true,"user_name":"","context":"x"})"},
        {"going back after completion", completed, R"({"stage":"assistant"})", true, nullptr,
         "onboarding_conflict", 409, "El onboarding ya terminó. Tus datos se conservan."},
        {"going back to the first stage after completion", completed, R"({"stage":"you"})", false, nullptr,
         "onboarding_conflict", 409, "El onboarding ya terminó. Tus datos se conservan."},
        {"editing after completion still needs the account", completed, R"({"name":"Nuevo"})", false, nullptr,
         "auth_required", 409, "Conecta tu cuenta propia antes de enviar."},
    };
    check_steps(cases);
}

TEST(OnboardingProfile, SentValuesAreTextCheckedInKeyOrder)
{
    auto const at_assistant = Json::parse(R"({"onboarding_version":5,"stage":"assistant","user_name":"Vur"})");
    auto const step = [&](Json request) { return apply_onboarding_step(at_assistant, request, true); };
    constexpr std::string_view kContextTooLong = "El contexto admite hasta 6000 caracteres. Tu texto se conserva.";
    constexpr std::string_view kNotText = "El valor de personalización debe ser texto.";

    // Characters, not bytes, are counted.
    auto const longest = repeated("ñ", 6000);
    auto const accepted = ZOLK_ASSERT_OK(step(Json{{"context", longest}}));
    EXPECT_EQ(accepted["context"], longest);
    EXPECT_TRUE(testing::is_error(step(Json{{"context", longest + "a"}}), "invalid_input", 400, kContextTooLong));

    EXPECT_TRUE(testing::is_error(step(j(R"({"name":5})")), "invalid_input", 400, kNotText));
    EXPECT_TRUE(testing::is_error(step(j(R"({"context":null})")), "invalid_input", 400, kNotText));
    // A bad context is reported before a bad name, a bad colour before a bad person's name.
    EXPECT_TRUE(testing::is_error(step(Json{{"context", longest + "a"}, {"name", ""}}), "invalid_input", 400,
                                  kContextTooLong));
    EXPECT_TRUE(testing::is_error(step(j(R"({"stage":"connectors","orb_color":"#12345","user_name":""})")),
                                  "invalid_input", 400, kInvalidColor));
    EXPECT_TRUE(testing::is_error(step(j(R"({"stage":"connectors","name":"Orbe","user_name":"\t"})")),
                                  "invalid_input", 400, kInvalidName));
    // A refused step leaves nothing half-applied: the stored value is the caller's and stays as it was.
    EXPECT_TRUE(json_is(at_assistant, j(R"({"onboarding_version":5,"stage":"assistant","user_name":"Vur"})")));
}

}  // namespace
}  // namespace zolk::onboarding_profile

#include <array>

#include <gtest/gtest.h>

#include "server/error_answer.hpp"
#include "server/file_answer.hpp"
#include "server/json_items.hpp"
#include "server/query_params.hpp"
#include "server/route_errors.hpp"
#include "support/result_assertions.hpp"

namespace zolk::server {
namespace {

using zolk::testing::is_error;

std::string header(Answer const& answer, std::string_view name)
{
    auto const found = answer.message.find(name);
    return found == answer.message.end() ? std::string() : std::string(found->value());
}

TEST(ApiErrorResponse, AnswersTheErrorsStatusAndACodeThenErrorBody)
{
    struct Case {
        std::uint16_t status;
        unsigned answered;
    };
    for (auto const c : std::initializer_list<Case>{
             {404, 404}, {409, 409}, {100, 100}, {999, 999}, {0, 500}, {99, 500}, {1000, 500}, {65535, 500}}) {
        Answer const answer = api_error_response(core_error("thread_denied", "No está permitido.", c.status));
        EXPECT_EQ(answer.message.result_int(), c.answered) << c.status;
        EXPECT_EQ(answer.message.body(), R"({"code":"thread_denied","error":"No está permitido."})");
        EXPECT_EQ(header(answer, "content-type"), "application/json");
        ASSERT_TRUE(answer.error_code.has_value());
        EXPECT_EQ(answer.error_code->code, "thread_denied");
    }
}

TEST(ApiErrorResponse, IsTheOnlyAnswerThatCarriesTheErrorCodeMarker)
{
    EXPECT_FALSE(plain_text_answer(http::status::method_not_allowed, "Method Not Allowed").error_code);
    auto const file = ZOLK_ASSERT_OK(file_answer({.bytes = "x", .name = "a.txt", .media_type = "text/plain"}));
    EXPECT_FALSE(file.error_code);
}

TEST(FileAnswer, SendsTheBytesWithProtectiveHeaders)
{
    auto const shown = ZOLK_ASSERT_OK(file_answer(
        {.bytes = "PNG-bytes", .name = "photo.png", .media_type = "image/png", .disposition = Disposition::Inline}));
    EXPECT_EQ(shown.message.result_int(), 200u);
    EXPECT_EQ(shown.message.body(), "PNG-bytes");
    EXPECT_EQ(header(shown, "content-type"), "image/png");
    EXPECT_EQ(header(shown, "content-disposition"), R"(inline; filename="photo.png")");
    EXPECT_EQ(header(shown, "cache-control"), "private, no-store");
    EXPECT_EQ(header(shown, "x-content-type-options"), "nosniff");
    EXPECT_EQ(header(shown, "content-security-policy"), "default-src 'none'; sandbox");

    auto const saved = ZOLK_ASSERT_OK(file_answer(
        {.bytes = "%PDF", .name = "informe.pdf", .media_type = "application/pdf",
         .disposition = Disposition::Attachment}));
    EXPECT_EQ(header(saved, "content-disposition"), R"(attachment; filename="informe.pdf")");
}

TEST(FileAnswer, KeepsQuotesAndBackslashesInsideTheQuotedName)
{
    struct Case {
        std::string name;
        std::string disposition;
    };
    for (auto const& c : std::initializer_list<Case>{
             {R"(a.png"; filename*=UTF-8''evil.html)", R"(inline; filename="a.png\"; filename*=UTF-8''evil.html")"},
             {R"(back\slash.png)", R"(inline; filename="back\\slash.png")"},
             {R"(end\)", R"(inline; filename="end\\")"},
             {"año 2024.png", "inline; filename=\"año 2024.png\""},
             {"tab\there.png", "inline; filename=\"tab\there.png\""},
         }) {
        auto const answer = ZOLK_ASSERT_OK(file_answer({.bytes = "", .name = c.name, .media_type = "image/png"}));
        EXPECT_EQ(header(answer, "content-disposition"), c.disposition) << c.name;
    }
}

TEST(FileAnswer, RefusesANameThatCannotStandInAHeader)
{
    for (std::string const& name : {std::string("line\nfeed.png"), std::string("cr\r.png"), std::string("del\x7f.png"),
                                   std::string("nul\0.png", 8)})
        EXPECT_TRUE(is_error(file_answer({.bytes = "x", .name = name, .media_type = "image/png"}), "image_invalid",
                             409, kGenericErrorMessage))
            << name;
}

TEST(RouteErrors, ReplaceTheUnderlyingErrorWithTheirOwnSentence)
{
    Result<int> const failed = std::unexpected(core_error("io_error", "/home/ana/secret: denied", 500));
    EXPECT_TRUE(is_error(map_artifact_unavailable(failed), "artifact_unavailable", 409,
                         "No se pudo abrir este entregable de forma segura. El enlace original se conserva en el "
                         "chat."));
    EXPECT_TRUE(is_error(map_media_failed(failed), "media_failed", 409, kGenericErrorMessage));
    EXPECT_EQ(ZOLK_ASSERT_OK(map_artifact_unavailable(Result<int>(7))), 7);
    EXPECT_EQ(ZOLK_ASSERT_OK(map_media_failed(Result<int>(8))), 8);

    EXPECT_TRUE(is_error(refuse_artifact_link(std::optional<std::string>("/tmp/link -> /etc")), "artifact_link", 409,
                         "Esta visualización es un enlace o tiene otro nombre fuera de la carpeta, así que no se abre "
                         "por seguridad."));
    ZOLK_EXPECT_OK(refuse_artifact_link(std::optional<std::string>()));
}

TEST(ParseAllowedQuery, ReadsFormEncodedPairsOfAllowedNames)
{
    auto const values = ZOLK_ASSERT_OK(parse_allowed_query("/api/v2/x?a=a+b%21&b=&c=%E2%82%AC", {"a", "b", "c"}));
    EXPECT_EQ(values.at("a"), "a b!");
    EXPECT_EQ(values.at("b"), "");
    EXPECT_EQ(values.at("c"), "€");

    EXPECT_TRUE(ZOLK_ASSERT_OK(parse_allowed_query("/api/v2/x", {"a"})).empty());
    EXPECT_TRUE(ZOLK_ASSERT_OK(parse_allowed_query("/api/v2/x?", {"a"})).empty());
    EXPECT_EQ(ZOLK_ASSERT_OK(parse_allowed_query("/x?a=%zz%4", {"a"})).at("a"), "%zz%4");
    EXPECT_EQ(ZOLK_ASSERT_OK(parse_allowed_query("/x?a=%FF", {"a"})).at("a"), "\xEF\xBF\xBD");
}

TEST(ParseAllowedQuery, RefusesUnknownAndRepeatedNamesWith409)
{
    for (auto const* target : {"/x?a=1&a=2", "/x?a=1&z=", "/x?z", "/x?a%3D=1", "/x?a=1&A=2"})
        EXPECT_TRUE(is_error(parse_allowed_query(target, {"a"}), "invalid_input", 409, kGenericErrorMessage))
            << target;
}

TEST(JsonItems, NamesTheBusyItemsAndCountsFlags)
{
    auto const items = Json::parse(R"([
        {"name": "uno", "state": "working", "callable": true, "enabled": true},
        {"name": "dos", "state": "idle", "callable": false, "enabled": true},
        {"name": 3, "state": "running"},
        {"name": "apps", "state": "approval_required", "callable": "true"},
        {"name": "codex_apps", "state": "stopping", "enabled": 1},
        {"state": "working"},
        "texto"
    ])");
    std::vector<Json> const list(items.begin(), items.end());
    EXPECT_EQ(busy_item_names(list), (std::vector<std::string>{"uno", "apps", "codex_apps"}));
    EXPECT_EQ(count_callable(list), 1u);
    EXPECT_EQ(count_enabled(list), 2u);
    EXPECT_EQ(count_apps_servers(list), 2u);
}

}  // namespace
}  // namespace zolk::server

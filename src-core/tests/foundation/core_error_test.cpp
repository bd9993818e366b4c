#include <sstream>

#include <gtest/gtest.h>

#include "foundation/core_error.hpp"
#include "foundation/result.hpp"

namespace zolk {
namespace {

TEST(CoreError, KnownCodesTakeTheirFixedSentenceWith409)
{
    struct Case {
        std::string_view code;
        std::string_view message;
    };
    // Pairs of equal length make sure the whole code is compared, not a prefix or a length.
    Case const cases[] = {
        {"auth_required", "Conecta tu cuenta propia antes de enviar."},
        {"browser_timeout",
         "El script del navegador superó su tiempo límite. Divídelo en pasos más cortos o aumenta timeout_ms; las "
         "pestañas se conservan."},
        {"turn_unresolved", "El turno anterior sigue activo o sin confirmar; consulta su estado."},
        {"isolation_required", "La ejecución espera comprobar su aislamiento. Tu borrador se conserva."},
        {"operation_mismatch", "Este envío corresponde a otro mensaje."},
        {"execution_policy_mismatch",
         "El motor no aceptó la política fija de Zolk; no se enviará una tarea con permisos distintos."},
        {"browser_arguments_invalid",
         "Los argumentos de esta acción del navegador no son válidos; revisa nombres, tipos y límites."},
    };
    for (auto const& c : cases)
        EXPECT_EQ(fixed_refusal_of(c.code), core_error(c.code, c.message, 409)) << c.code;
}

TEST(CoreError, NamedRefusalsAreTheRecordsTheirCodesGetAsData)
{
    struct Case {
        CoreError error;
        std::string_view code;
    };
    Case const cases[] = {
        {auth_required(), "auth_required"},
        {thread_denied(), "thread_denied"},
        {stale_approval(), "stale_approval"},
        {turn_unresolved(), "turn_unresolved"},
        {operation_mismatch(), "operation_mismatch"},
        {workspace_unavailable(), "workspace_unavailable"},
        {execution_policy_mismatch(), "execution_policy_mismatch"},
        {execution_policy_unverified(), "execution_policy_unverified"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.error.code, c.code);
        EXPECT_EQ(c.error.status, 409) << c.code;
        EXPECT_NE(c.error.message, kGenericErrorMessage) << c.code;
        EXPECT_EQ(fixed_refusal_of(c.code), c.error);
    }
    EXPECT_EQ(thread_denied().message, "Esta conversación no pertenece al perfil de Zolk.");
    EXPECT_EQ(workspace_unavailable().message,
              "La carpeta de esta conversación ya no está disponible. Su historial y sus datos guardados se conservan.");
}

TEST(CoreError, SharedCodesHaveTheirStatus)
{
    EXPECT_EQ(invalid_input("Falta el nombre."), core_error("invalid_input", "Falta el nombre.", 400));
    EXPECT_EQ(invalid_input(kGenericErrorMessage, 409), core_error("invalid_input", kGenericErrorMessage, 409));
    EXPECT_EQ(not_found("No está."), core_error("not_found", "No está.", 404));
    EXPECT_EQ(state_conflict("Ya cambió."), core_error("state_conflict", "Ya cambió.", 409));
    EXPECT_EQ(storage_busy(), core_error("storage_busy", "El almacenamiento requiere recuperar la sesión.", 503));
    EXPECT_EQ(stored_data_invalid("Dañado."), core_error("stored_data_invalid", "Dañado.", 500));
    EXPECT_EQ(not_available(), core_error("not_available", "Esta acción todavía no está implementada.", 503));
    EXPECT_EQ(consent_required("Solo la persona."), core_error("consent_required", "Solo la persona.", 403));
    EXPECT_EQ(consent_required(kGenericErrorMessage, 409), core_error("consent_required", kGenericErrorMessage, 409));
    EXPECT_EQ(storage_error(kGenericErrorMessage, 409), core_error("storage_error", kGenericErrorMessage, 409));
    EXPECT_EQ(stale_connection(), core_error("stale_connection", kGenericErrorMessage, 409));
}

TEST(CoreError, OtherCodesHaveNoFixedRecordAndTheirRefusalTakesTheGenericSentence)
{
    for (std::string_view code : {"AUTH_REQUIRED", "auth_required ", "", "storage_error", "update_busy"}) {
        EXPECT_EQ(fixed_refusal_of(code), std::nullopt) << code;
        auto const e = refusal(code);
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.message, "No se pudo aplicar esta acción. El trabajo guardado se conserva.");
        EXPECT_EQ(e.status, 409);
    }
}

TEST(CoreError, StorageAndIoConversionsHaveFixedRecords)
{
    EXPECT_EQ(storage_error(),
              core_error("storage_error", "No se pudo guardar. Conserva el borrador y consulta el estado antes de repetir.",
                         500));
    EXPECT_EQ(io_error(), core_error("io_error", "No se pudo acceder al recurso propio de Zolk.", 500));
}

TEST(CoreError, RunTimeMessageIsKeptUnchangedEvenWhenEmpty)
{
    EXPECT_EQ(core_error_with_message("x_failed", std::string(), 502).message, "");
    EXPECT_EQ(core_error_with_message("x_failed", std::string("Algo pasó."), 502).message, "Algo pasó.");
}

TEST(CoreError, DebugFormNamesTheTypeAndFields)
{
    std::ostringstream out;
    out << core_error("a_b", "M.", 400);
    EXPECT_EQ(out.str(), "CoreError { code: \"a_b\", message: \"M.\", status: 400 }");
}

Result<int> half(int n)
{
    if (n % 2 != 0)
        return std::unexpected(invalid_input("impar"));
    return n / 2;
}

Result<void> check_even(int n)
{
    ZOLK_TRY(half(n));
    return {};
}

Result<int> quarter(int n)
{
    int const h = ZOLK_TRY(half(n));
    ZOLK_TRY(check_even(h));
    ZOLK_TRY_ASSIGN(int q, half(h));
    return q;
}

TEST(CoreError, TryMacrosPropagateTheFirstError)
{
    EXPECT_EQ(quarter(8), 2);
    ASSERT_FALSE(quarter(6).has_value());
    EXPECT_EQ(quarter(6).error().message, "impar");
    EXPECT_EQ(quarter(3).error().code, "invalid_input");
}

}  // namespace
}  // namespace zolk

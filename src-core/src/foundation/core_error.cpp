#include "foundation/core_error.hpp"

#include <array>
#include <ostream>
#include <utility>

namespace zolk {

namespace {

struct FixedSentence {
    std::string_view code;
    std::string_view message;
};

// The codes with a fixed sentence. Each helper below builds its record from its own entry, so helper and lookup
// cannot drift apart.
constexpr FixedSentence kAuthRequiredSentence{kAuthRequired, "Conecta tu cuenta propia antes de enviar."};
constexpr FixedSentence kThreadDeniedSentence{kThreadDenied, "Esta conversación no pertenece al perfil de Zolk."};
constexpr FixedSentence kStaleApprovalSentence{kStaleApproval,
                                               "La solicitud ya no está vigente; no se aplicó ninguna decisión."};
constexpr FixedSentence kTurnUnresolvedSentence{kTurnUnresolved,
                                                "El turno anterior sigue activo o sin confirmar; consulta su estado."};
constexpr FixedSentence kOperationMismatchSentence{kOperationMismatch, "Este envío corresponde a otro mensaje."};
constexpr FixedSentence kWorkspaceUnavailableSentence{
    kWorkspaceUnavailable,
    "La carpeta de esta conversación ya no está disponible. Su historial y sus datos guardados se conservan."};
constexpr FixedSentence kExecutionPolicyMismatchSentence{
    kExecutionPolicyMismatch,
    "El motor no aceptó la política fija de Zolk; no se enviará una tarea con permisos distintos."};
constexpr FixedSentence kExecutionPolicyUnverifiedSentence{
    kExecutionPolicyUnverified,
    "El motor todavía no confirmó la política de ejecución de Zolk. Tu borrador se conserva."};

// Every code that reaches the person with a fixed sentence when it arrives as data. The last ones are raised
// nowhere in the core: they come only from outside.
constexpr std::array<FixedSentence, 17> kFixedSentences{{
    kAuthRequiredSentence,
    kThreadDeniedSentence,
    kStaleApprovalSentence,
    kTurnUnresolvedSentence,
    kOperationMismatchSentence,
    kWorkspaceUnavailableSentence,
    kExecutionPolicyMismatchSentence,
    kExecutionPolicyUnverifiedSentence,
    {"isolation_required", "La ejecución espera comprobar su aislamiento. Tu borrador se conserva."},
    {"browser_arguments_invalid",
     "Los argumentos de esta acción del navegador no son válidos; revisa nombres, tipos y límites."},
    {"browser_unavailable", "El navegador integrado no está disponible en este proceso."},
    {"browser_runtime_missing", "No se encontró el intérprete del navegador incluido en Zolk."},
    {"browser_result_limit",
     "El resultado del navegador es demasiado grande. Devuelve menos datos, por ejemplo recortando el texto o "
     "usando un localizador más concreto."},
    {"browser_runtime_error",
     "El intérprete del navegador devolvió una respuesta inválida y se reiniciará. Las pestañas se conservan; las "
     "variables del script se perdieron."},
    {"browser_runtime_closed",
     "El intérprete del navegador se cerró y se reiniciará en la próxima llamada. Las pestañas se conservan; las "
     "variables del script se perdieron."},
    {"browser_cancelled", "El turno se detuvo o cambió; esta acción del navegador no continuará."},
    {"browser_timeout",
     "El script del navegador superó su tiempo límite. Divídelo en pasos más cortos o aumenta timeout_ms; las "
     "pestañas se conservan."},
}};

CoreError fixed_refusal(FixedSentence const& fixed) { return core_error(fixed.code, fixed.message, 409); }

}  // namespace

CoreError core_error(std::string_view code, std::string_view message, std::uint16_t status)
{
    return CoreError{std::string(code), std::string(message), status};
}

CoreError core_error_from_string_ref(std::string_view code, std::string const& message, std::uint16_t status)
{
    return CoreError{std::string(code), message, status};
}

CoreError core_error_with_message(std::string_view code, std::string&& message, std::uint16_t status)
{
    return CoreError{std::string(code), std::move(message), status};
}

std::optional<CoreError> fixed_refusal_of(std::string_view code)
{
    for (auto const& fixed : kFixedSentences) {
        if (fixed.code == code)
            return fixed_refusal(fixed);
    }
    return std::nullopt;
}

CoreError refusal(std::string_view code) { return core_error(code, kGenericErrorMessage, 409); }

CoreError storage_error() { return core_error(kStorageError, kStorageErrorMessage, 500); }

CoreError storage_error(std::string_view message, std::uint16_t status)
{
    return core_error(kStorageError, message, status);
}

CoreError io_error() { return core_error(kIoError, kIoErrorMessage, 500); }

CoreError invalid_input(std::string_view message, std::uint16_t status)
{
    return core_error(kInvalidInput, message, status);
}

CoreError not_found(std::string_view message) { return core_error(kNotFound, message, 404); }

CoreError state_conflict(std::string_view message) { return core_error(kStateConflict, message, 409); }

CoreError storage_busy() { return core_error(kStorageBusy, "El almacenamiento requiere recuperar la sesión.", 503); }

CoreError stored_data_invalid(std::string_view message) { return core_error(kStoredDataInvalid, message, 500); }

CoreError not_available() { return core_error(kNotAvailable, "Esta acción todavía no está implementada.", 503); }

CoreError consent_required(std::string_view message, std::uint16_t status)
{
    return core_error(kConsentRequired, message, status);
}

CoreError stale_connection() { return refusal(kStaleConnection); }

CoreError auth_required() { return fixed_refusal(kAuthRequiredSentence); }

CoreError thread_denied() { return fixed_refusal(kThreadDeniedSentence); }

CoreError stale_approval() { return fixed_refusal(kStaleApprovalSentence); }

CoreError turn_unresolved() { return fixed_refusal(kTurnUnresolvedSentence); }

CoreError operation_mismatch() { return fixed_refusal(kOperationMismatchSentence); }

CoreError workspace_unavailable() { return fixed_refusal(kWorkspaceUnavailableSentence); }

CoreError execution_policy_mismatch() { return fixed_refusal(kExecutionPolicyMismatchSentence); }

CoreError execution_policy_unverified() { return fixed_refusal(kExecutionPolicyUnverifiedSentence); }

std::ostream& operator<<(std::ostream& out, CoreError const& error)
{
    return out << "CoreError { code: \"" << error.code << "\", message: \"" << error.message
               << "\", status: " << error.status << " }";
}

void PrintTo(CoreError const& error, std::ostream* out) { *out << error; }

}  // namespace zolk

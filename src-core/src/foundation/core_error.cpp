#include "foundation/core_error.hpp"

#include <array>
#include <ostream>
#include <utility>

namespace zolk {

namespace {

struct FixedMessage {
    std::string_view code;
    std::string_view message;
};

// Codes that reach the person with a fixed sentence when raised by code alone.
constexpr std::array<FixedMessage, 17> kFixedMessages{{
    {"auth_required", "Conecta tu cuenta propia antes de enviar."},
    {"thread_denied", "Esta conversación no pertenece al perfil de Zolk."},
    {"stale_approval", "La solicitud ya no está vigente; no se aplicó ninguna decisión."},
    {"turn_unresolved", "El turno anterior sigue activo o sin confirmar; consulta su estado."},
    {"operation_mismatch", "Este envío corresponde a otro mensaje."},
    {"workspace_unavailable",
     "La carpeta de esta conversación ya no está disponible. Su historial y sus datos guardados se conservan."},
    {"execution_policy_mismatch",
     "El motor no aceptó la política fija de Zolk; no se enviará una tarea con permisos distintos."},
    {"execution_policy_unverified",
     "El motor todavía no confirmó la política de ejecución de Zolk. Tu borrador se conserva."},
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

CoreError core_error_for_code(std::string_view code)
{
    for (auto const& fixed : kFixedMessages) {
        if (fixed.code == code)
            return core_error(code, fixed.message, 409);
    }
    return core_error(code, kGenericErrorMessage, 409);
}

CoreError storage_error() { return core_error("storage_error", kStorageErrorMessage, 500); }

CoreError io_error() { return core_error("io_error", kIoErrorMessage, 500); }

CoreError invalid_input(std::string_view message) { return core_error("invalid_input", message, 400); }

CoreError not_found(std::string_view message) { return core_error("not_found", message, 404); }

CoreError state_conflict(std::string_view message) { return core_error("state_conflict", message, 409); }

CoreError storage_busy()
{
    return core_error("storage_busy", "El almacenamiento requiere recuperar la sesión.", 503);
}

CoreError stored_data_invalid(std::string_view message) { return core_error("stored_data_invalid", message, 500); }

std::ostream& operator<<(std::ostream& out, CoreError const& error)
{
    return out << "CoreError { code: \"" << error.code << "\", message: \"" << error.message
               << "\", status: " << error.status << " }";
}

void PrintTo(CoreError const& error, std::ostream* out) { *out << error; }

}  // namespace zolk

#include "harness/harness_errors.hpp"

#include <utility>

namespace zolk::harness {

namespace {

constexpr std::string_view kTurnAlreadyEnded = "El turno de este chat ya terminó.";
constexpr std::string_view kBadFrameMessage = "El historial no se pudo leer completo. Los datos guardados se conservan.";

}  // namespace

CoreError state_mismatch() { return refusal("state_mismatch"); }

CoreError disconnected() { return refusal("disconnected"); }

CoreError runtime_changed()
{
    return core_error("runtime_changed", "El runtime cambió; hay que verificar su contrato antes de usarlo.", 409);
}

CoreError runtime_unavailable() { return refusal("runtime_unavailable"); }

CoreError app_config_invalid()
{
    return core_error("app_config_invalid",
                      "La configuración de complementos requiere revisión; se conservó el archivo original.", 409);
}

CoreError execution_config_invalid() { return refusal("execution_config_invalid"); }

CoreError method_denied() { return refusal("method_denied"); }

CoreError rpc_rejected()
{
    return core_error(kRpcRejected, "El motor rechazó la solicitud. Tu trabajo se conserva.", 409);
}

CoreError request_uncertain()
{
    return core_error(kUncertain, "La respuesta quedó sin confirmar; no se reenviará automáticamente.", 409);
}

CoreError uncertain() { return refusal(kUncertain); }

CoreError native_apps_metadata_unavailable()
{
    return core_error("native_apps_metadata_unavailable",
                      "No se confirmó el estado de las apps desactivadas; no se expusieron detalles del motor.", 409);
}

CoreError thread_unknown() { return core_error("thread_unknown", "Este motor no tiene ese hilo.", 404); }

CoreError edit_unavailable(std::string&& message)
{
    return core_error_with_message("edit_unavailable", std::move(message), 409);
}

CoreError turn_already_ended_no_active_turn() { return core_error(kNoActiveTurn, kTurnAlreadyEnded, 409); }

CoreError turn_already_ended_expected_turn_mismatch()
{
    return core_error(kExpectedTurnMismatch, kTurnAlreadyEnded, 409);
}

CoreError rpc_frame_too_large() { return core_error("rpc_frame_too_large", kBadFrameMessage, 409); }

CoreError rpc_frame_invalid() { return core_error("rpc_frame_invalid", kBadFrameMessage, 409); }

CoreError login_external(std::string&& message)
{
    return core_error_with_message("login_external", std::move(message), 409);
}

CoreError logout_external(std::string&& message)
{
    return core_error_with_message("logout_external", std::move(message), 409);
}

CoreError login_uncertain()
{
    return core_error("login_uncertain",
                      "La solicitud de conexión quedó sin confirmar. Cancélala antes de comenzar otra.", 409);
}

CoreError ceremony_unavailable()
{
    return core_error("ceremony_unavailable",
                      "El enlace temporal ya no está disponible. Cancela esta solicitud antes de comenzar otra.", 409);
}

CoreError default_browser_unavailable()
{
    return core_error("default_browser_unavailable",
                      "No se pudo abrir tu navegador predeterminado. La solicitud de conexión sigue disponible.", 409);
}

CoreError default_browser_unavailable_generic() { return refusal("default_browser_unavailable"); }

CoreError stale_login() { return refusal("stale_login"); }

CoreError invalid_auth_response() { return refusal("invalid_auth_response"); }

CoreError account_busy() { return refusal("account_busy"); }

CoreError logout_unconfirmed() { return refusal("logout_unconfirmed"); }

CoreError history_save_failed(std::string&& message)
{
    return core_error_with_message("history_save_failed", std::move(message), 500);
}

CoreError model_account_changed()
{
    return core_error("model_account_changed",
                      "La cuenta cambió mientras se preparaba el mensaje. Reintente cuando esté estable.", 409);
}

CoreError model_catalog_invalid()
{
    return core_error("model_catalog_invalid",
                      "El motor no devolvió un catálogo de modelos válido. Zolk conserva el modelo elegido; no se "
                      "ha probado una restricción de la cuenta.",
                      409);
}

CoreError model_catalog_incomplete()
{
    return core_error("model_catalog_incomplete",
                      "No fue posible comprobar el catálogo completo de modelos de la cuenta.", 409);
}

CoreError thread_mismatch() { return refusal("thread_mismatch"); }

CoreError thread_busy() { return refusal("thread_busy"); }

CoreError stale_turn() { return refusal(kStaleTurn); }

CoreError no_active_turn() { return refusal(kNoActiveTurn); }

CoreError chat_tools_unavailable() { return refusal("chat_tools_unavailable"); }

CoreError browser_tools_unavailable()
{
    return core_error("browser_tools_unavailable", "El motor no confirmó las herramientas del navegador de este chat.",
                      409);
}

CoreError subagent_workspace_unavailable() { return refusal("subagent_workspace_unavailable"); }

CoreError journal_storage_error() { return storage_error(kGenericErrorMessage, 409); }

}  // namespace zolk::harness

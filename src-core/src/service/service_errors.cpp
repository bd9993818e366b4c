#include "service/service_errors.hpp"

#include <utility>

namespace zolk::service {

CoreError update_transition() { return refusal("update_transition"); }

CoreError account_unknown() { return core_error("account_unknown", "Esa cuenta ya no está en Zolk.", 404); }

CoreError engine_busy(std::string&& message) { return core_error_with_message("engine_busy", std::move(message), 409); }

CoreError profile_required() { return refusal("profile_required"); }

CoreError profile_missing() { return refusal("profile_missing"); }

CoreError history_unavailable() { return refusal("history_unavailable"); }

CoreError invalid_event() { return refusal("invalid_event"); }

CoreError engine_not_ready(std::string&& message, std::uint16_t status)
{
    return core_error_with_message("engine_not_ready", std::move(message), status);
}

CoreError engine_not_signed_in(std::string&& message)
{
    return core_error_with_message("engine_not_signed_in", std::move(message), 409);
}

CoreError engine_switch_back_failed(std::string&& message)
{
    return core_error_with_message("engine_switch_back_failed", std::move(message), 500);
}

CoreError image_not_found()
{
    return core_error("image_not_found", "Esta imagen no está disponible en este chat.", 404);
}

CoreError import_onboarding_required()
{
    return core_error("import_onboarding_required", "Completa la bienvenida antes de importar.", 409);
}

CoreError voice_off() { return core_error("voice_off", "El modo de voz no está activado en este equipo.", 404); }

CoreError schedule_identity_unavailable() { return refusal("schedule_identity_unavailable"); }

CoreError schedule_unavailable() { return refusal("schedule_unavailable"); }

}  // namespace zolk::service

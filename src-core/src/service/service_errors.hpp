// The service's own refusals: the routes' gates, sends, engine switches and the service's start. Codes several
// modules raise live in the lowest of them (the harness's in harness/harness_errors.hpp, the shared ones in
// foundation/core_error.hpp).
#pragma once

#include <string>

#include "foundation/core_error.hpp"

namespace zolk::service {

// update_transition, 409, the generic sentence: an update started or finished while the request waited.
[[nodiscard]] CoreError update_transition();
// account_unknown, 404, "Esa cuenta ya no está en Zolk.".
[[nodiscard]] CoreError account_unknown();
// engine_busy, 409, `message` naming the chats that keep the engine busy.
[[nodiscard]] CoreError engine_busy(std::string&& message);
// profile_required, 409, the generic sentence: a send before the welcome's personalization is complete.
[[nodiscard]] CoreError profile_required();
// profile_missing, 409, the generic sentence: the store has no profile id.
[[nodiscard]] CoreError profile_missing();
// history_unavailable, 409, the generic sentence: a chat's history could be read neither from the engine nor from
// the store.
[[nodiscard]] CoreError history_unavailable();
// invalid_event, 409, the generic sentence: an engine event without its id.
[[nodiscard]] CoreError invalid_event();
// engine_not_ready, `message` naming the engine: a switch to an engine that did not become ready. It answers 504
// when the engine did not answer in time, 409 otherwise; callers pass the status.
[[nodiscard]] CoreError engine_not_ready(std::string&& message, std::uint16_t status);
// engine_not_signed_in, 409, `message` naming the engine: a switch to an engine without an account in Zolk.
[[nodiscard]] CoreError engine_not_signed_in(std::string&& message);
// engine_switch_back_failed, 500, `message` naming both engines: neither the new engine nor the previous one is
// ready.
[[nodiscard]] CoreError engine_switch_back_failed(std::string&& message);
// image_not_found, 404, "Esta imagen no está disponible en este chat.".
[[nodiscard]] CoreError image_not_found();
// import_onboarding_required, 409, "Completa la bienvenida antes de importar.".
[[nodiscard]] CoreError import_onboarding_required();
// voice_off, 404, "El modo de voz no está activado en este equipo.".
[[nodiscard]] CoreError voice_off();
// schedule_identity_unavailable, 409, the generic sentence: the scheduled tasks' identity could not be read.
[[nodiscard]] CoreError schedule_identity_unavailable();
// schedule_unavailable, 409, the generic sentence: no runtime for the scheduler.
[[nodiscard]] CoreError schedule_unavailable();

}  // namespace zolk::service

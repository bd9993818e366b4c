// The harness's own refusals: the engine connection and its requests, sign-in and sign-out, threads and turns.
// Each code is spelled here once, with its status and sentence; the modules above compare with the `k…` constants.
// Unless a line says otherwise, a refusal answers 409 with the generic sentence.
#pragma once

#include <string>

#include "foundation/core_error.hpp"

namespace zolk::harness {

inline constexpr std::string_view kRpcRejected = "rpc_rejected";
inline constexpr std::string_view kUncertain = "uncertain";
inline constexpr std::string_view kStaleTurn = "stale_turn";
inline constexpr std::string_view kNoActiveTurn = "no_active_turn";
inline constexpr std::string_view kExpectedTurnMismatch = "expected_turn_mismatch";

// The engine connection and its process.

// state_mismatch: the engine's handshake did not announce what the program needs.
[[nodiscard]] CoreError state_mismatch();
// disconnected: no engine is connected, or the connection closed before it answered.
[[nodiscard]] CoreError disconnected();
// runtime_changed, 409, "El runtime cambió; hay que verificar su contrato antes de usarlo.".
[[nodiscard]] CoreError runtime_changed();
// runtime_unavailable: the engine process lacks a standard stream.
[[nodiscard]] CoreError runtime_unavailable();
// app_config_invalid, 409, "La configuración de complementos requiere revisión; se conservó el archivo original.".
[[nodiscard]] CoreError app_config_invalid();
// execution_config_invalid: the fixed settings do not fit the engine's configuration file.
[[nodiscard]] CoreError execution_config_invalid();

// Requests to the engine.

// method_denied: a method the harness does not send.
[[nodiscard]] CoreError method_denied();
// rpc_rejected, 409, "El motor rechazó la solicitud. Tu trabajo se conserva.".
[[nodiscard]] CoreError rpc_rejected();
// uncertain, 409, "La respuesta quedó sin confirmar; no se reenviará automáticamente.": a request whose answer
// never came. The same code answers the generic sentence where a turn is left unconfirmed (`uncertain()`).
[[nodiscard]] CoreError request_uncertain();
// uncertain, the generic sentence: a turn or an answer left unconfirmed.
[[nodiscard]] CoreError uncertain();
// native_apps_metadata_unavailable, 409, "No se confirmó el estado de las apps desactivadas; no se expusieron
// detalles del motor.".
[[nodiscard]] CoreError native_apps_metadata_unavailable();
// thread_unknown, 404, "Este motor no tiene ese hilo.".
[[nodiscard]] CoreError thread_unknown();
// edit_unavailable, 409, the engine's refusal of a revert told in `message`.
[[nodiscard]] CoreError edit_unavailable(std::string&& message);
// no_active_turn and expected_turn_mismatch, 409, "El turno de este chat ya terminó.": the engine's word that the
// turn a steer or interrupt aimed at has ended.
[[nodiscard]] CoreError turn_already_ended_no_active_turn();
[[nodiscard]] CoreError turn_already_ended_expected_turn_mismatch();

// rpc_frame_too_large and rpc_frame_invalid, 409, "El historial no se pudo leer completo. Los datos guardados se
// conservan.": the waiting requests of an engine frame past the size bound, or one that does not read.
[[nodiscard]] CoreError rpc_frame_too_large();
[[nodiscard]] CoreError rpc_frame_invalid();

// Sign-in and sign-out.

// login_external, 409, the engine's hint in `message`: the engine signs in by itself.
[[nodiscard]] CoreError login_external(std::string&& message);
// logout_external, 409, the engine's hint in `message`: the engine signs out by itself.
[[nodiscard]] CoreError logout_external(std::string&& message);
// login_uncertain, 409, "La solicitud de conexión quedó sin confirmar. Cancélala antes de comenzar otra.".
[[nodiscard]] CoreError login_uncertain();
// ceremony_unavailable, 409, "El enlace temporal ya no está disponible. Cancela esta solicitud antes de comenzar
// otra.".
[[nodiscard]] CoreError ceremony_unavailable();
// default_browser_unavailable, 409, "No se pudo abrir tu navegador predeterminado. La solicitud de conexión sigue
// disponible.".
[[nodiscard]] CoreError default_browser_unavailable();
// default_browser_unavailable, 409, the generic sentence: the desktop's opening of the sign-in address gave no
// outcome at all.
[[nodiscard]] CoreError default_browser_unavailable_generic();
// stale_login: no such login, or not the one waited for.
[[nodiscard]] CoreError stale_login();
// invalid_auth_response: the engine's answer to a login failed the checks.
[[nodiscard]] CoreError invalid_auth_response();
// account_busy: the engine has work in flight.
[[nodiscard]] CoreError account_busy();
// logout_unconfirmed: the engine did not confirm the sign-out.
[[nodiscard]] CoreError logout_unconfirmed();
// history_save_failed, 500, a sentence naming what could not be saved.
[[nodiscard]] CoreError history_save_failed(std::string&& message);

// Models.

// model_account_changed, 409, "La cuenta cambió mientras se preparaba el mensaje. Reintente cuando esté estable.".
[[nodiscard]] CoreError model_account_changed();
// model_catalog_invalid, 409, "El motor no devolvió un catálogo de modelos válido. Zolk conserva el modelo elegido;
// no se ha probado una restricción de la cuenta.".
[[nodiscard]] CoreError model_catalog_invalid();
// model_catalog_incomplete, 409, "No fue posible comprobar el catálogo completo de modelos de la cuenta.".
[[nodiscard]] CoreError model_catalog_incomplete();

// Threads and turns.

// thread_mismatch: the engine answered about another thread.
[[nodiscard]] CoreError thread_mismatch();
// thread_busy: the thread has an operation in flight.
[[nodiscard]] CoreError thread_busy();
// stale_turn: the turn is not running (any more) as far as the harness knows.
[[nodiscard]] CoreError stale_turn();
// no_active_turn: a steer with no running turn.
[[nodiscard]] CoreError no_active_turn();
// chat_tools_unavailable: the engine did not confirm the chat tools of the thread.
[[nodiscard]] CoreError chat_tools_unavailable();
// browser_tools_unavailable, 409, "El motor no confirmó las herramientas del navegador de este chat.".
[[nodiscard]] CoreError browser_tools_unavailable();
// subagent_workspace_unavailable: a subagent thread without a usable folder.
[[nodiscard]] CoreError subagent_workspace_unavailable();
// storage_error, 409, the generic sentence: the journal could not be written. Elsewhere the code answers 500
// (`storage_error()`).
[[nodiscard]] CoreError journal_storage_error();

}  // namespace zolk::harness

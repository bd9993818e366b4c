// Window control from the interface (POST /api/v2/window): the body names an action and, for the three actions
// that take one, its argument; the checks run in a fixed order and the first that fails is the answer, so a refused
// request never reaches the window. The window host's operations run on the service's blocking pool.
#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "server/server_state.hpp"

namespace zolk::server {

// 1 to 512 bytes, no control character (U+0000 to U+001F, U+007F to U+009F).
[[nodiscard]] bool valid_login_id(std::string_view text);
// 1 to 256 bytes, no control character.
[[nodiscard]] bool valid_account_id(std::string_view text);
// 1 to 128 bytes, each an ASCII letter, digit, "_" or "-".
[[nodiscard]] bool valid_service_id(std::string_view text);

// Checks the body and carries out its action on the state's window host: "set_zoom" with "factor",
// "open_login" with "login_id", "open_integration" with "service_id" and "account_id", or any other action alone.
// `body` must outlive the awaited call.
// Errors (409 with the generic sentence unless said): invalid_window_action (a body without a text "action", a key
// count that does not fit the action, a failed id check); window_unavailable (no window host); voice_off (404) "El
// modo de voz no está activado en este equipo." for a "voice_" action while voice mode is off; invalid_zoom (400)
// "Ese tamaño de la interfaz no existe."; update_applying while an update is applied ("open_integration");
// not_available (503) for "open_integration", whose pending connections are not kept yet; and the window host's.
[[nodiscard]] boost::asio::awaitable<Result<Json>> control_window(ServerState const& state, Json const& body);

}  // namespace zolk::server

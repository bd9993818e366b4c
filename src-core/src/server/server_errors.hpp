// The server's own refusals: the local guard's, a chat stream's cursor, a file answer's headers.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::server {

// host_denied, 403, `message`: a request whose Host is not the server's own.
[[nodiscard]] CoreError host_denied(std::string_view message);
// origin_denied, 403, `message`: a request from an origin that is not the program's.
[[nodiscard]] CoreError origin_denied(std::string_view message);
// session_expired, 403, "Recupera la sesión local; la acción no se repitió.": no valid session cookie.
[[nodiscard]] CoreError session_expired();
// csrf_denied, 403, "La acción requiere la sesión vigente de Zolk.": a change without the session's token.
[[nodiscard]] CoreError csrf_denied();
// invalid_event_cursor, 409, the generic sentence: a chat stream's Last-Event-ID or cursor that does not read.
[[nodiscard]] CoreError invalid_event_cursor();
// image_invalid, 409, the generic sentence: an image answer whose headers would carry control characters.
[[nodiscard]] CoreError image_invalid();

}  // namespace zolk::server

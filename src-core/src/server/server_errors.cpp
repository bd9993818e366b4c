#include "server/server_errors.hpp"

namespace zolk::server {

CoreError host_denied(std::string_view message) { return core_error("host_denied", message, 403); }

CoreError origin_denied(std::string_view message) { return core_error("origin_denied", message, 403); }

CoreError session_expired()
{
    return core_error("session_expired", "Recupera la sesión local; la acción no se repitió.", 403);
}

CoreError csrf_denied() { return core_error("csrf_denied", "La acción requiere la sesión vigente de Zolk.", 403); }

CoreError invalid_event_cursor() { return refusal("invalid_event_cursor"); }

CoreError image_invalid() { return refusal("image_invalid"); }

}  // namespace zolk::server

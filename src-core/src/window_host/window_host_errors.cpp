#include "window_host/window_host_errors.hpp"

namespace zolk::window_host {

CoreError no_window_host_error()
{
    return core_error("window_unavailable", "No hay ventana de Zolk en este proceso.", 409);
}

CoreError window_unavailable() { return refusal("window_unavailable"); }

CoreError window_action_unconfirmed()
{
    return core_error("window_unavailable", "La ventana de Zolk no confirmó esta acción.", 409);
}

CoreError invalid_window_action(std::string_view message, std::uint16_t status)
{
    return core_error("invalid_window_action", message, status);
}

CoreError invalid_zoom_error() { return core_error("invalid_zoom", "Ese tamaño de la interfaz no existe.", 400); }

}  // namespace zolk::window_host

#include "window_host/window_host_errors.hpp"

namespace zolk::window_host {

CoreError no_window_host_error()
{
    return core_error("window_unavailable", "No hay ventana de Zolk en este proceso.", 409);
}

CoreError invalid_zoom_error() { return core_error("invalid_zoom", "Ese tamaño de la interfaz no existe.", 400); }

}  // namespace zolk::window_host

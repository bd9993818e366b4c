// The refusals of the core's view of the main window. Their names are older than the rule that names a helper after
// its code; the desktop and the server call them by these names.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::window_host {

// window_unavailable, 409, "No hay ventana de Zolk en este proceso.": no host is in the process-wide slot.
[[nodiscard]] CoreError no_window_host_error();

// invalid_zoom, 400, "Ese tamaño de la interfaz no existe.": a factor that is none of the zoom steps.
[[nodiscard]] CoreError invalid_zoom_error();

}  // namespace zolk::window_host

// The refusals of the core's view of the main window. Their names are older than the rule that names a helper after
// its code; the desktop and the server call them by these names.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::window_host {

// window_unavailable, 409, "No hay ventana de Zolk en este proceso.": no host is in the process-wide slot.
[[nodiscard]] CoreError no_window_host_error();

// window_unavailable, 409, the generic sentence: the window action's route or the shell found no window to act on.
[[nodiscard]] CoreError window_unavailable();

// window_unavailable, 409, "La ventana de Zolk no confirmó esta acción.": the desktop window did not carry out an
// action it was given.
[[nodiscard]] CoreError window_action_unconfirmed();

// invalid_window_action: a window control that does not exist. The route answers 409 with the generic sentence;
// the desktop window answers 400 with its own sentence, so callers pass both.
[[nodiscard]] CoreError invalid_window_action(std::string_view message, std::uint16_t status);

// invalid_zoom, 400, "Ese tamaño de la interfaz no existe.": a factor that is none of the zoom steps.
[[nodiscard]] CoreError invalid_zoom_error();

}  // namespace zolk::window_host

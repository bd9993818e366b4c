// The desktop host's own refusals: its folders, its window and tray, and the window actions it cannot carry out.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::desktop {

// runtime_bundle_invalid, 409, "Los archivos del motor no coinciden con la versión de Zolk instalada.".
[[nodiscard]] CoreError runtime_bundle_invalid();
// window_failed, 500, "No se pudo crear la ventana de Zolk.".
[[nodiscard]] CoreError window_failed();
// tray_failed, 500, "No se pudo crear el icono de Zolk.".
[[nodiscard]] CoreError tray_failed();
// capture_unavailable, 409, the generic sentence: the main window gave no picture.
[[nodiscard]] CoreError capture_unavailable();
// capture_minimized, 409, the generic sentence: the main window is minimized.
[[nodiscard]] CoreError capture_minimized();

}  // namespace zolk::desktop

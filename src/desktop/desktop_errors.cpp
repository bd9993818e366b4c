#include "desktop/desktop_errors.hpp"

namespace zolk::desktop {

CoreError runtime_bundle_invalid()
{
    return core_error("runtime_bundle_invalid", "Los archivos del motor no coinciden con la versión de Zolk instalada.",
                      409);
}

CoreError window_failed() { return core_error("window_failed", "No se pudo crear la ventana de Zolk.", 500); }

CoreError tray_failed() { return core_error("tray_failed", "No se pudo crear el icono de Zolk.", 500); }

CoreError capture_unavailable() { return refusal("capture_unavailable"); }

CoreError capture_minimized() { return refusal("capture_minimized"); }

}  // namespace zolk::desktop

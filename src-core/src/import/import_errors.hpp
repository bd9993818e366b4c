// The refusals of an imported chat's continuation.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::import {

// import_continuation_required, 409, "Este chat todavía necesita su primer mensaje desde el compositor de Zolk.":
// an imported chat whose continuation has not started.
[[nodiscard]] CoreError import_continuation_required();

// import_continuation_folder_missing, 400, "Elige una carpeta local existente para continuar. El historial
// importado está conservado.": a continuation that cannot start without its working folder.
[[nodiscard]] CoreError import_continuation_folder_missing();

}  // namespace zolk::import

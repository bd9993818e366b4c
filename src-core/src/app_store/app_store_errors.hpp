// The refusals of the application store.
#pragma once

#include <string_view>

#include "foundation/core_error.hpp"

namespace zolk::app_store {

// storage_unavailable, 500, "No se pudo preparar el almacenamiento de Zolk.": the store's folder cannot be created.
[[nodiscard]] CoreError storage_unavailable();

// backup_invalid, 500, "El respaldo no pasó la comprobación; la migración no se aplicó.": the copy taken before a
// migration did not pass its check or could not be put in place.
[[nodiscard]] CoreError backup_invalid();

// objective_missing, 500, "El objetivo guardado requiere recuperación.": a project's objective revision has no row.
[[nodiscard]] CoreError objective_missing();

// name_person_owned, 409, "La persona le puso ese nombre a mano: cámbialo solo cuando ella te lo pida.": a rename
// of a name the person typed, not asked for by the person.
[[nodiscard]] CoreError name_person_owned();

// principal_chat_unavailable, 409, with the sentence of the place: no principal chat is chosen in place of a
// stored one that no longer fits, nor among chats that exist without one.
[[nodiscard]] CoreError principal_chat_unavailable(std::string_view message);

}  // namespace zolk::app_store

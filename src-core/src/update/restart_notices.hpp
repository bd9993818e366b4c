// "Aviso del reinicio": where a restart of the program cut a chat's turn, its timeline says so.
#pragma once

#include "foundation/json.hpp"
#include "service/forward.hpp"

namespace zolk::update {

// Inserts the notices of the chat's turns cut by a restart into the record's `messages` and `native_timeline`.
// Cannot fail.
void insert_restart_notices(service::Service& service, Json& chat);

}  // namespace zolk::update

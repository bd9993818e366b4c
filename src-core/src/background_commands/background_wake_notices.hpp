// "Comando en segundo plano" notices: a background command that ended woke its chat with a turn of its own; the
// chat's timeline shows where that happened.
#pragma once

#include "foundation/json.hpp"

namespace zolk::background_commands {

// Inserts a notice (origin `background_command`) into the record's `messages` and `native_timeline` for each
// background command that woke the chat. Cannot fail.
void insert_background_wake_notices(Json& chat);

}  // namespace zolk::background_commands

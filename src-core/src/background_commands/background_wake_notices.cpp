#include "background_commands/background_wake_notices.hpp"

namespace zolk::background_commands {

// FIXME: commands that wake their chat come with the background command tool; until then no command wakes a chat,
// so there is no notice to insert.
void insert_background_wake_notices(Json& /*chat*/) {}

}  // namespace zolk::background_commands

#include "routines/routine_chat_list.hpp"

namespace zolk::routines {

// FIXME: routine definitions come with the routine store; until then no routine targets a chat, so the list stays
// as it is.
Result<void> attach_chats_routines(RoutinesRuntime* /*runtime*/, Json& /*answer*/) { return {}; }

}  // namespace zolk::routines

#include "notices/live_answer.hpp"

namespace zolk::notices {

// FIXME: live answers come with the notices that rewrite them; until then no chat has one, so a record never
// carries the key.
Result<void> live_answer_state_request(app_store::AppStore& /*store*/, Json& chat)
{
    if (chat.is_object() && json_member(chat, "id").is_string())
        chat.erase("live_answer");
    return {};
}

}  // namespace zolk::notices

// The engine's notices about its account rather than a thread: the signed-in account changed, a sign-in the
// program started ended, the account's usage limits were read again, the application list changed. They produce
// no event: they move the harness's counters and flags that the send guard and the sign-in flow read, and queue
// limit readings to the usage store.
#pragma once

#include <string_view>

#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"

namespace zolk::harness {

class Harness;

// Handles "account/updated", "account/login/completed" and "account/rateLimits/updated" of the connection
// `generation`; any other method changes nothing. Takes each lock alone and never waits.
void handle_account_notification(Harness& harness, engine_state::ConnectionId const& generation,
                                 std::string_view method, Json const& params);

// "app/list/updated": one more change of the engine's application list.
void note_apps_list_updated(Harness& harness);

}  // namespace zolk::harness

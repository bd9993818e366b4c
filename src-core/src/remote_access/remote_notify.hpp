// Telling the paired phones that a request changed something they show: after a successful request on a path under
// the principal chat, every paired phone (or only the phone that made the request) is asked to reconcile its view.
// The events wait in the remote-access outbox until the relay link seals and sends them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app_store/forward.hpp"
#include "foundation/json.hpp"
#include "remote_access/remote_access.hpp"

namespace zolk::remote_access {

// The phone event that asks a phone to read the principal chat again: {"method": "zolk/reconcile", "data":
// {"reason": "changed"}}.
[[nodiscard]] Json reconcile_changed_event();

// When the remote access state exists (non-null) with at least one phone paired and `path` begins with
// "/api/v2/chats/{principal_chat_id}/" (the principal chat as the store has it), queues the reconcile event for
// every paired phone when `device_id` is empty, else for that phone alone (when it is paired). Never fails: no
// phone, no principal chat, an unreadable store or another path sends nothing.
void remote_notify(RemoteAccess* remote, app_store::AppStore& store, std::string_view path,
                   std::optional<std::string_view> device_id = std::nullopt);

// Takes the queued phone events, oldest first, and empties the queue.
[[nodiscard]] std::vector<PhoneEvent> take_phone_events(RemoteAccess& remote);

}  // namespace zolk::remote_access

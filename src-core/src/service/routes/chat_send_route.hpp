// The path router's send action, /api/v2/chats/{chat_id}/send, for the phone, agents and the background loops:
// the house-keeping a new message implies (the chat's first name, a parked limit wait, a restart notice, the
// goal), then the send, and, for a prepared send, its turn start within the same request.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/dispatch/api_route.hpp"

namespace zolk::service {

// Keeps the chat in the service's in-flight set for the whole request. Answers the send's immediate answer, or
// the started turn's answer with `chat`. Errors: storage_error (the naming), the goal's, and those of
// send_chat_message and start_prepared_send, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> route_chat_send(ChatRouteRequest const& request);

}  // namespace zolk::service

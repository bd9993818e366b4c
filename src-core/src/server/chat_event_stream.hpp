// The chat event stream: GET "/api/v2/chats/{cid}/events", the long-lived answer through which the interface
// follows one chat's engine activity as server-sent events. The service's chat event projection
// (service/chat_event_projection.hpp) decides what the interface is to see: the events it missed after its cursor,
// then the live ones of the chat's thread, and "reconcile" whenever events were lost to it. The stream reads the
// cursor from the request, frames what the projection passes on, writes it, keeps a quiet connection alive and ends
// with its client.
//
// Each open stream is a task of its own on its connection's strand; it ends when its client goes away, when the
// server stops or when the harness's event feed closes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/fields.hpp>

#include "server/answer.hpp"
#include "server/forward.hpp"
#include "service/views/chat_event_projection.hpp"

namespace zolk::server {

// The waits of a stream, in one place so tests can shorten them.
struct ChatEventStreamSettings {
    // Quiet time after which the stream writes a keep-alive comment.
    std::chrono::milliseconds keep_alive{15'000};
    // The projection's own waits.
    service::ChatEventSettings projection{};
};

// Opens the stream of chat `chat_id` for a request with these headers and this target: status 200
// "text/event-stream" whose body the connection writes for as long as the stream lives, or an error answer.
// Errors (as answers): the chat's read errors (not_found 404 first of all), invalid_event_cursor (409, the generic
// sentence) for two "cursor" parameters or a cursor that is no unsigned 64-bit decimal number, not_available when
// the server has no service.
[[nodiscard]] boost::asio::awaitable<Answer> chat_events_stream(ServerState const& state, std::string chat_id,
                                                                boost::beast::http::fields const& headers,
                                                                std::string_view target,
                                                                ChatEventStreamSettings settings = {});

// Installs the stream's route (GET, so also HEAD, which gets the head alone).
void install_event_stream_routes(Router& router, ChatEventStreamSettings settings = {});

}  // namespace zolk::server

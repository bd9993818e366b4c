// The person's answer to an engine approval request. While a turn runs the engine may ask before it goes on; the
// dispatcher keeps each such request as a pending approval of the engine state (in memory only). An answer is
// written back to the engine as the JSON-RPC result of its request, once, and only while the request still belongs
// to the live connection and to the turn that is running.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// Answers the pending approval `request_id` of engine thread `thread_id` with `decision` ("accept", "decline" or
// "cancel") and gives {"applied": true}. Answers run one at a time (the harness's approval answer lock); the state
// lock is never held across the write.
//
// A wrong thread or a refused decision leaves the approval pending; one no longer live is dropped. When the write
// fails on the connection that is still live and the turn still runs, the approval is pending again, so the person
// can answer it once more.
// Errors: stale_approval (none pending, another thread's, or no longer live), approval_denied, disconnected,
// stale_connection, invalid_request, io_error.
[[nodiscard]] boost::asio::awaitable<Result<Json>> answer_approval(Harness& harness, std::string thread_id,
                                                                   std::string request_id, std::string decision);

}  // namespace zolk::harness

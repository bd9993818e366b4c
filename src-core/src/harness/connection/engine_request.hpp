// Requests to the engine: the one way to ask the engine anything. Every request goes through a fixed allow-list
// of methods, takes an id from the harness's counter, waits at most the request timeout for its answer and turns
// the answer, a refusal, silence or a lost connection into the result or a CoreError. Nothing is ever resent.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

[[nodiscard]] bool is_allowed_engine_method(std::string_view method);

// The engine's error message as a code of its own when it is exactly "expected_turn_mismatch" or
// "no_active_turn".
[[nodiscard]] std::optional<std::string_view> turn_ended_code(Json const& message);

// Sends the request and answers its `result` (null when the answer has none).
// Errors: method_denied, disconnected, stale_connection, invalid_request, io_error, uncertain (no answer in time),
// rpc_frame_too_large, rpc_frame_invalid, and for engine refusals native_apps_metadata_unavailable,
// expected_turn_mismatch, no_active_turn, thread_unknown, edit_unavailable, rpc_rejected.
[[nodiscard]] boost::asio::awaitable<Result<Json>> engine_request(Harness& harness, std::string_view method,
                                                                  Json params);

// Fails the waiting requests of a bad frame of connection `generation`: only `request_id` when the frame
// carried one, else every request of that connection. Nothing when the connection is no longer the live one.
void fail_pending_requests(Harness& harness, engine_state::ConnectionId const& generation,
                           std::optional<std::uint64_t> request_id, CoreError const& error);

// Hands an engine answer to its waiting request; answers of another connection close the waiter instead.
void deliver_engine_answer(Harness& harness, engine_state::ConnectionId const& generation, Json answer);

}  // namespace zolk::harness

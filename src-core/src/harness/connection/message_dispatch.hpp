// The engine message dispatcher: every message the reader task frames from the engine's output, handled one at
// a time in arrival order. Answers reach their waiting request; the engine's approval requests are declined at
// once (nothing waits for the person) and its other requests refused; notifications change harness state and,
// for the listed methods, become numbered events.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"

namespace zolk::harness {

class Harness;

inline constexpr int kRequestNotEnabledCode = -32601;
inline constexpr std::string_view kRequestNotEnabledMessage = "This request is not enabled by Zolk";

[[nodiscard]] boost::asio::awaitable<void> handle_engine_message(Harness& harness,
                                                                 engine_state::ConnectionId generation, Json message);

}  // namespace zolk::harness

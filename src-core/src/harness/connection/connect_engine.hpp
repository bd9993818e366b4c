// Connecting the engine: start it when no ready connection exists, under a fresh connection generation, and
// complete the app-server handshake, so that every request of the harness reaches a running, verified engine.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "engine_state/engine_state.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// One connect at a time; a ready connection returns at once.
// Errors: those of the launch (io_error, runtime_changed, runtime_unavailable, workspace_denied,
// app_config_invalid, execution_config_invalid) and of the handshake.
[[nodiscard]] boost::asio::awaitable<Result<void>> connect_engine(std::shared_ptr<Harness> harness);

// The handshake on connection `generation`: initialize (the engine's home must be our `codex` folder; its
// capabilities are kept), initialized, config/read (the effective configuration must match the fixed policy).
// Errors: the requests' errors, io_error, state_mismatch, execution_policy_mismatch, stale_connection.
[[nodiscard]] boost::asio::awaitable<Result<void>> engine_handshake(Harness& harness,
                                                                    engine_state::ConnectionId generation);

}  // namespace zolk::harness

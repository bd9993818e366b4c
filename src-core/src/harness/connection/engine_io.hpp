// The transport of one engine connection: frames written to the engine's standard input, the reader task that
// cuts its standard output into frames and hands each message to the dispatcher in order, and the task that
// drains its standard error.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "platform/unique_fd.hpp"

namespace zolk::harness {

class Harness;

// The write end of the engine's standard input, for the connection `generation`.
class EngineWriter {
public:
    [[nodiscard]] static Result<std::unique_ptr<EngineWriter>> open(Harness& harness,
                                                                    engine_state::ConnectionId generation,
                                                                    platform::UniqueFd stdin_fd);
    EngineWriter(EngineWriter const&) = delete;
    EngineWriter& operator=(EngineWriter const&) = delete;
    ~EngineWriter();

    [[nodiscard]] engine_state::ConnectionId const& generation() const;
    // Writes all bytes. Errors: io_error (a failed or zero-byte write; a dead engine's closed pipe included).
    [[nodiscard]] boost::asio::awaitable<Result<void>> write_all(std::string bytes);

private:
    struct State;
    explicit EngineWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Writes one frame to the engine of `generation`. Errors: disconnected (no engine), stale_connection (another
// connection is live), invalid_request (the message cannot be encoded), io_error.
[[nodiscard]] boost::asio::awaitable<Result<void>> write_engine_frame(Harness& harness,
                                                                      engine_state::ConnectionId generation,
                                                                      Json const& message);

// Starts the reader task on the engine's standard output and the drain task on its standard error. Neither is
// awaited: each ends when its stream ends; the reader then detaches its connection. The reader keeps the
// harness alive while it runs.
[[nodiscard]] Result<void> start_engine_tasks(std::shared_ptr<Harness> harness, engine_state::ConnectionId generation,
                                              platform::UniqueFd stdout_fd, platform::UniqueFd stderr_fd);

}  // namespace zolk::harness

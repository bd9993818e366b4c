// The harness's engine connection: the program it starts and what that engine announced, the write end of the live
// engine's input, the running engine process, and the requests waiting for the engine's answers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/async_mutex.hpp"
#include "async/one_shot.hpp"
#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"
#include "foundation/ranked_mutex.hpp"
#include "foundation/result.hpp"
#include "engines/engine_program.hpp"
#include "process/child_process.hpp"

namespace zolk::harness {

// What a waiting request receives: the engine's whole answer object, or the error of a bad frame.
using RequestAnswer = std::variant<Json, CoreError>;

struct PendingRequest {
    engine_state::ConnectionId generation;
    async::OneShot<RequestAnswer>::Sender answer;
};

// The write end of the live engine's standard input (defined with the connection's I/O, engine_io.hpp).
class EngineWriter;

// Owns the engine program record with the capabilities and web search mode its engine announced (one lock, rank
// engine_program), the requests waiting for answers with the counter their ids come from (rank pending_requests),
// the writer of the live connection (behind the async writer lock, held across one whole frame write) and the
// engine process (behind the async child lock, held across the waits for its end). The plain locks are held briefly
// and never across a wait; the connect and dispatch locks are async locks its users hold across whole procedures
// (lock_order.hpp). Used from any thread; the writer and process methods are coroutines on the harness's executor.
class EngineConnection {
public:
    EngineConnection(engines::EngineProgram program, Json capabilities);
    EngineConnection(EngineConnection const&) = delete;
    EngineConnection& operator=(EngineConnection const&) = delete;
    ~EngineConnection();

    // --- The program and what its engine announced. ---

    [[nodiscard]] engines::EngineProgram program();
    // The program's engine kind: "codex", "claude" or "antigravity".
    [[nodiscard]] std::string engine();
    void set_program(engines::EngineProgram program);
    // Switching engines: the new program and the capabilities its kind declares, in one step.
    void switch_program(engines::EngineProgram program, Json capabilities);
    [[nodiscard]] Json capabilities();
    void set_capabilities(Json capabilities);
    // The web search mode the live engine's configuration reported; nothing while none is known.
    [[nodiscard]] std::optional<std::string> web_search_mode();
    void set_web_search_mode(std::optional<std::string> mode);

    // --- Requests waiting for answers. ---

    // Files the waiter of a request of connection `generation` under the next id, which it answers. Ids come from
    // one counter and are never reused.
    [[nodiscard]] std::uint64_t add_pending(engine_state::ConnectionId generation,
                                            async::OneShot<RequestAnswer>::Sender answer);
    // Forgets the waiter of `id`, if it is still there.
    void drop_pending(std::uint64_t id);
    // Takes out the waiter of `id`; nothing when there is none.
    [[nodiscard]] std::optional<PendingRequest> take_pending(std::uint64_t id);
    // Takes out the waiters of connection `generation`: only that of `id` when given, else all of them.
    [[nodiscard]] std::vector<PendingRequest> take_pending_of(engine_state::ConnectionId const& generation,
                                                              std::optional<std::uint64_t> id = std::nullopt);
    [[nodiscard]] bool has_pending();

    // --- The live engine's input and process. ---

    // Puts the writer of a new connection in place, then the process (a previous engine process is ended, after
    // the child lock is released).
    [[nodiscard]] boost::asio::awaitable<void> install(std::unique_ptr<EngineWriter> writer,
                                                       process::ChildProcess child);
    // Writes one message as a frame to the engine of `generation`. Errors: disconnected (no writer),
    // stale_connection (another connection's writer), invalid_request (the message cannot be encoded), io_error.
    [[nodiscard]] boost::asio::awaitable<Result<void>> write_frame(engine_state::ConnectionId generation,
                                                                   Json const& message);
    // Drops the writer, which closes the engine's standard input.
    [[nodiscard]] boost::asio::awaitable<void> close_input();
    // Ends the process: waits at most `grace` for it to end by itself (an adapter does once its input closed),
    // then kills its group. Nothing when there is no process.
    [[nodiscard]] boost::asio::awaitable<void> end_process(std::chrono::milliseconds grace);
    // Waits at most `timeout` for the process to end, without blocking a thread; true once there is no running
    // process.
    [[nodiscard]] boost::asio::awaitable<bool> wait_for_process_end(std::chrono::milliseconds timeout);
    // Whether a writer or a process is in place.
    [[nodiscard]] boost::asio::awaitable<bool> attached();

    // --- Async locks held across whole procedures. ---

    // One connect (and handshake) at a time.
    [[nodiscard]] async::AsyncMutex& connect_lock() { return m_connect_lock; }
    // Held while one engine message is handled, and by a login start while it settles its completions.
    [[nodiscard]] async::AsyncMutex& dispatch_lock() { return m_dispatch_lock; }

private:
    struct Program {
        engines::EngineProgram program;
        Json capabilities;
        std::optional<std::string> web_search_mode;
    };
    struct Pending {
        std::map<std::uint64_t, PendingRequest> requests;
        std::uint64_t next_id = 1;
    };

    RankedGuarded<Program> m_program;
    RankedGuarded<Pending> m_pending;

    async::AsyncMutex m_connect_lock;
    async::AsyncMutex m_dispatch_lock;
    async::AsyncMutex m_writer_lock;  // guards m_writer
    std::unique_ptr<EngineWriter> m_writer;
    async::AsyncMutex m_child_lock;  // guards m_child
    std::optional<process::ChildProcess> m_child;
};

}  // namespace zolk::harness

#include "harness/connection/engine_io.hpp"

#include <array>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "async/blocking_work.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/connection/message_dispatch.hpp"
#include "rpc_frame/frame_splitter.hpp"

namespace zolk::harness {

namespace asio = boost::asio;
using engine_state::ConnectionId;

namespace {

constexpr std::size_t kReadBufferBytes = 8192;
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

Result<asio::posix::stream_descriptor> adopt(asio::any_io_executor const& executor, platform::UniqueFd fd)
{
    boost::system::error_code ec;
    asio::posix::stream_descriptor stream(executor);
    stream.assign(fd.get(), ec);
    if (ec)
        return std::unexpected(io_error());
    (void)fd.release();
    return stream;
}

// Acts on one frame outcome; false when the stream has ended.
asio::awaitable<bool> handle_outcome(std::shared_ptr<Harness> const& harness, ConnectionId const& generation,
                                     rpc_frame::FrameOutcome outcome)
{
    if (auto* message = std::get_if<rpc_frame::FrameMessage>(&outcome)) {
        co_await handle_engine_message(*harness, generation, std::move(message->message));
        co_return true;
    }
    if (auto* too_large = std::get_if<rpc_frame::FrameTooLarge>(&outcome)) {
        fail_pending_requests(*harness, generation, too_large->request_id, rpc_frame_too_large());
        co_return true;
    }
    if (auto* invalid = std::get_if<rpc_frame::FrameInvalid>(&outcome)) {
        fail_pending_requests(*harness, generation, invalid->request_id, rpc_frame_invalid());
        co_return true;
    }
    co_return false;
}

asio::awaitable<void> run_engine_reader(std::shared_ptr<Harness> harness, ConnectionId generation,
                                        asio::posix::stream_descriptor output)
{
    rpc_frame::FrameSplitter splitter;
    std::array<char, kReadBufferBytes> buffer{};
    for (;;) {
        auto [ec, read] = co_await output.async_read_some(asio::buffer(buffer), kAsTuple);
        if (ec) {
            // End of stream: a frame the stream cut short is invalid. A read error ends the reader quietly.
            if (ec == asio::error::eof)
                (void)co_await handle_outcome(harness, generation, splitter.finish());
            break;
        }
        std::string_view rest(buffer.data(), read);
        while (!rest.empty()) {
            auto step = splitter.feed(rest);
            rest.remove_prefix(step.consumed);
            if (step.outcome)
                (void)co_await handle_outcome(harness, generation, std::move(*step.outcome));
        }
    }
    output.close();
    co_await async::run_blocking([&harness, &generation] { detach_engine_connection(*harness, generation); });
}

// Reads the engine's standard error to its end and drops every byte, whatever its encoding: a stray byte must
// never close the pipe while the engine lives (it would block or die writing to it).
asio::awaitable<void> drain_engine_stderr(asio::posix::stream_descriptor errors)
{
    std::array<char, kReadBufferBytes> buffer{};
    for (;;) {
        auto [ec, read] = co_await errors.async_read_some(asio::buffer(buffer), kAsTuple);
        if (ec)
            break;
    }
    errors.close();
}

}  // namespace

struct EngineWriter::State {
    ConnectionId generation;
    asio::posix::stream_descriptor input;
};

EngineWriter::EngineWriter(std::unique_ptr<State> state) : m_state(std::move(state)) {}

EngineWriter::~EngineWriter() = default;

Result<std::unique_ptr<EngineWriter>> EngineWriter::open(Harness& harness, ConnectionId generation,
                                                         platform::UniqueFd stdin_fd)
{
    ZOLK_TRY_ASSIGN(auto input, adopt(harness.executor(), std::move(stdin_fd)));
    return std::unique_ptr<EngineWriter>(
        new EngineWriter(std::make_unique<State>(State{generation, std::move(input)})));
}

ConnectionId const& EngineWriter::generation() const { return m_state->generation; }

asio::awaitable<Result<void>> EngineWriter::write_all(std::string bytes)
{
    auto [ec, written] = co_await asio::async_write(m_state->input, asio::buffer(bytes), kAsTuple);
    if (ec || written != bytes.size())
        co_return std::unexpected(io_error());
    co_return Result<void>{};
}

asio::awaitable<Result<void>> write_engine_frame(Harness& harness, ConnectionId generation, Json const& message)
{
    co_return co_await harness.connection().write_frame(generation, message);
}

Result<void> start_engine_tasks(std::shared_ptr<Harness> harness, ConnectionId generation,
                                platform::UniqueFd stdout_fd, platform::UniqueFd stderr_fd)
{
    ZOLK_TRY_ASSIGN(auto output, adopt(harness->executor(), std::move(stdout_fd)));
    ZOLK_TRY_ASSIGN(auto errors, adopt(harness->executor(), std::move(stderr_fd)));
    auto executor = harness->executor();
    asio::co_spawn(executor, drain_engine_stderr(std::move(errors)), asio::detached);
    asio::co_spawn(executor, run_engine_reader(std::move(harness), generation, std::move(output)), asio::detached);
    return {};
}

}  // namespace zolk::harness

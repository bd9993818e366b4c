#include "harness/connection/engine_connection.hpp"

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "harness/connection/engine_io.hpp"
#include "harness/harness_errors.hpp"
#include "rpc_frame/frame_writer.hpp"

namespace zolk::harness {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using engine_state::ConnectionId;

namespace {

// Waits until the process has exited or `timeout` passed, without blocking a thread: its pidfd becomes readable
// when it exits. True when it exited.
asio::awaitable<bool> wait_for_exit(process::ChildProcess& child, std::chrono::milliseconds timeout)
{
    int const pidfd = ::dup(child.pidfd());
    if (pidfd < 0)
        co_return false;
    auto executor = co_await asio::this_coro::executor;
    asio::posix::stream_descriptor watch(executor, pidfd);
    asio::steady_timer timer(executor, timeout);
    auto const token = asio::as_tuple(asio::use_awaitable);
    auto const first = co_await (watch.async_wait(asio::posix::descriptor_base::wait_read, token) ||
                                 timer.async_wait(token));
    co_return first.index() == 0 && !std::get<0>(std::get<0>(first));
}

}  // namespace

EngineConnection::EngineConnection(engines::EngineProgram program, Json capabilities)
    : m_program(LockRank::engine_program, Program{std::move(program), std::move(capabilities), std::nullopt}),
      m_pending(LockRank::pending_requests)
{
}

EngineConnection::~EngineConnection() = default;

engines::EngineProgram EngineConnection::program() { return m_program.lock()->program; }

std::string EngineConnection::engine() { return m_program.lock()->program.engine; }

void EngineConnection::set_program(engines::EngineProgram program) { m_program.lock()->program = std::move(program); }

void EngineConnection::switch_program(engines::EngineProgram program, Json capabilities)
{
    auto record = m_program.lock();
    record->program = std::move(program);
    record->capabilities = std::move(capabilities);
}

Json EngineConnection::capabilities() { return m_program.lock()->capabilities; }

void EngineConnection::set_capabilities(Json capabilities) { m_program.lock()->capabilities = std::move(capabilities); }

std::optional<std::string> EngineConnection::web_search_mode() { return m_program.lock()->web_search_mode; }

void EngineConnection::set_web_search_mode(std::optional<std::string> mode)
{
    m_program.lock()->web_search_mode = std::move(mode);
}

std::uint64_t EngineConnection::add_pending(ConnectionId generation, async::OneShot<RequestAnswer>::Sender answer)
{
    auto pending = m_pending.lock();
    std::uint64_t const id = pending->next_id++;
    pending->requests.insert_or_assign(id, PendingRequest{std::move(generation), std::move(answer)});
    return id;
}

void EngineConnection::drop_pending(std::uint64_t id)
{
    std::optional<PendingRequest> dropped = take_pending(id);
    // The sender goes after the lock is released: closing it may resume its waiter.
    dropped.reset();
}

std::optional<PendingRequest> EngineConnection::take_pending(std::uint64_t id)
{
    auto pending = m_pending.lock();
    auto it = pending->requests.find(id);
    if (it == pending->requests.end())
        return std::nullopt;
    PendingRequest request = std::move(it->second);
    pending->requests.erase(it);
    return request;
}

std::vector<PendingRequest> EngineConnection::take_pending_of(ConnectionId const& generation,
                                                              std::optional<std::uint64_t> id)
{
    std::vector<PendingRequest> taken;
    auto pending = m_pending.lock();
    for (auto it = pending->requests.begin(); it != pending->requests.end();) {
        if (it->second.generation == generation && (!id || it->first == *id)) {
            taken.push_back(std::move(it->second));
            it = pending->requests.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

bool EngineConnection::has_pending() { return !m_pending.lock()->requests.empty(); }

asio::awaitable<void> EngineConnection::install(std::unique_ptr<EngineWriter> writer, process::ChildProcess child)
{
    {
        auto guard = co_await m_writer_lock.lock();
        m_writer = std::move(writer);
    }
    std::optional<process::ChildProcess> previous;
    {
        auto guard = co_await m_child_lock.lock();
        previous = std::exchange(m_child, std::move(child));
    }
    previous.reset();
}

asio::awaitable<Result<void>> EngineConnection::write_frame(ConnectionId generation, Json const& message)
{
    auto guard = co_await m_writer_lock.lock();
    if (!m_writer)
        co_return std::unexpected(disconnected());
    if (m_writer->generation() != generation)
        co_return std::unexpected(stale_connection());
    auto frame = rpc_frame::encode_rpc_frame(message);
    if (!frame)
        co_return std::unexpected(frame.error());
    co_return co_await m_writer->write_all(std::move(*frame));
}

asio::awaitable<void> EngineConnection::close_input()
{
    auto guard = co_await m_writer_lock.lock();
    m_writer.reset();
}

asio::awaitable<void> EngineConnection::end_process(std::chrono::milliseconds grace)
{
    auto guard = co_await m_child_lock.lock();
    if (!m_child)
        co_return;
    auto child = std::move(*m_child);
    m_child.reset();
    if (grace.count() > 0)
        (void)co_await wait_for_exit(child, grace);
    (void)child.stop(std::chrono::milliseconds(0));
}

asio::awaitable<bool> EngineConnection::wait_for_process_end(std::chrono::milliseconds timeout)
{
    auto guard = co_await m_child_lock.lock();
    if (!m_child)
        co_return true;
    co_return co_await wait_for_exit(*m_child, timeout);
}

asio::awaitable<bool> EngineConnection::attached()
{
    bool writer = false;
    {
        auto guard = co_await m_writer_lock.lock();
        writer = m_writer != nullptr;
    }
    auto guard = co_await m_child_lock.lock();
    co_return writer || m_child.has_value();
}

}  // namespace zolk::harness

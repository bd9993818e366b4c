#include "harness/engine_stop.hpp"

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "browser_tools_mcp/browser_tool_scopes.hpp"
#include "chat_tools/tool_bindings.hpp"
#include "harness/attached_tools.hpp"
#include "harness/engine_io.hpp"
#include "harness/harness.hpp"
#include "harness/journal_persistence.hpp"
#include "journal_store/journal_store.hpp"

namespace zolk::harness {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using engine_state::ConnectionId;

namespace {

// Waits until the process has exited or `timeout` passed, without blocking a thread: its pidfd becomes readable
// when it exits.
asio::awaitable<void> wait_for_exit(process::ChildProcess& child, std::chrono::milliseconds timeout)
{
    int const pidfd = ::dup(child.pidfd());
    if (pidfd < 0)
        co_return;
    auto executor = co_await asio::this_coro::executor;
    asio::posix::stream_descriptor watch(executor, pidfd);
    asio::steady_timer timer(executor, timeout);
    auto const token = asio::as_tuple(asio::use_awaitable);
    (void)co_await (watch.async_wait(asio::posix::descriptor_base::wait_read, token) || timer.async_wait(token));
}

}  // namespace

void detach_engine_connection(Harness& harness, ConnectionId const& generation)
{
    harness.quiet_turns.lock()->clear();
    // The sign-in records of that connection go with it; the browser state stays (readers match it).
    {
        auto ceremony = harness.login_ceremony.lock();
        if (*ceremony && (*ceremony)->generation == generation)
            ceremony->reset();
    }
    {
        auto marker = harness.login_start_marker.lock();
        if (marker->generation == generation)
            marker->unconfirmed = false;
    }
    std::erase_if(*harness.early_login_completions.lock(),
                  [&](EarlyLoginCompletion const& completion) { return completion.generation == generation; });
    engine_state::reset_engine_connection(*harness.state.lock(), generation);
    harness.background_tasks.lock()->clear();
    harness.threads().mark_running_subagents_unknown();
    std::vector<PendingRequest> closed;
    {
        auto pending = harness.pending_requests.lock();
        for (auto it = pending->begin(); it != pending->end();) {
            if (it->second.generation == generation) {
                closed.push_back(std::move(it->second));
                it = pending->erase(it);
            } else {
                ++it;
            }
        }
    }
    closed.clear();  // dropping the senders ends each waiter as disconnected
    (void)persist_harness_journal(harness);
}

asio::awaitable<void> stop_engine(Harness& harness)
{
    (void)harness.web_search_mode.exchange(std::nullopt);
    // What the tools bound to this engine goes with it.
    if (auto tools = attached_chat_tools(harness))
        chat_tools::release_chat_tool_bindings(*tools);
    if (auto endpoint = attached_browser_tools(harness))
        browser_tools_mcp::release_browser_tool_scopes(*endpoint);
    ConnectionId const generation = harness.state.lock()->connection;
    detach_engine_connection(harness, generation);
    {
        auto guard = co_await harness.writer_lock.lock();
        harness.writer.reset();  // closes the engine's standard input
    }
    {
        auto guard = co_await harness.child_lock.lock();
        if (harness.child) {
            auto child = std::move(*harness.child);
            harness.child.reset();
            // An adapter closes by itself once its input closed; give it the grace first. Either way the group is
            // killed then, taking whatever the engine left running with it.
            if (is_adapter_engine(harness.program.lock()->engine))
                (void)co_await wait_for_exit(child, harness.settings.adapter_grace);
            (void)child.stop(std::chrono::milliseconds(0));
        }
    }
    (void)persist_harness_journal(harness);
    (void)journal_store::write_journal_json(*harness.journal_store, harness.core_dir, harness_journal_snapshot(harness));
}

}  // namespace zolk::harness

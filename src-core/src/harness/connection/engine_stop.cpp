#include "harness/connection/engine_stop.hpp"

#include "async/blocking_work.hpp"
#include "browser_tools_mcp/browser_tool_scopes.hpp"
#include "chat_tools/tool_bindings.hpp"
#include "harness/threads/attached_tools.hpp"
#include "harness/connection/engine_io.hpp"
#include "harness/harness.hpp"
#include "harness/journal/journal_persistence.hpp"

namespace zolk::harness {

namespace asio = boost::asio;
using engine_state::ConnectionId;

void detach_engine_connection(Harness& harness, ConnectionId const& generation)
{
    harness.quiet_turns().clear();
    // The sign-in records of that connection go with it; the browser state stays (readers match it).
    harness.accounts().forget_connection(generation);
    engine_state::reset_engine_connection(*harness.operations().lock(), generation);
    harness.turn_records().clear_background_tasks();
    harness.threads().mark_running_subagents_unknown();
    // Dropping the senders ends each waiter as disconnected.
    (void)harness.connection().take_pending_of(generation);
    (void)persist_harness_journal(harness);
}

asio::awaitable<void> stop_engine(Harness& harness)
{
    harness.connection().set_web_search_mode(std::nullopt);
    // What the tools bound to this engine goes with it.
    if (auto tools = attached_chat_tools(harness))
        chat_tools::release_chat_tool_bindings(*tools);
    if (auto endpoint = attached_browser_tools(harness))
        browser_tools_mcp::release_browser_tool_scopes(*endpoint);
    ConnectionId const generation = harness.operations().connection();
    co_await async::run_blocking([&harness, &generation] { detach_engine_connection(harness, generation); });
    co_await harness.connection().close_input();
    // An adapter closes by itself once its input closed; give it the grace first. Either way the group is killed
    // then, taking whatever the engine left running with it.
    auto const grace = engines::is_adapter_engine(harness.connection().engine()) ? harness.settings().adapter_grace
                                                                        : std::chrono::milliseconds(0);
    co_await harness.connection().end_process(grace);
    co_await async::run_blocking([&harness] {
        (void)persist_harness_journal(harness);
        (void)harness.journal().write_compatibility_copy(harness.core_dir(), harness_journal_snapshot(harness));
    });
}

}  // namespace zolk::harness

#include "subagents_harness/subagent_interrupt.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "foundation/core_error.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "harness/turns/turn_state.hpp"

namespace zolk::subagents_harness {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> interrupt_in_turn(std::shared_ptr<harness::Harness> harness, std::string root,
                                        std::vector<harness::SubagentTurn> turns)
{
    for (auto& [thread, turn] : turns)
        (void)co_await interrupt_subagent_turn(harness, root, std::move(thread), std::move(turn));
}

}  // namespace

void interrupt_subagents(std::shared_ptr<harness::Harness> harness, std::string root)
{
    auto turns = harness->threads().live_subagent_turns(root);
    auto executor = harness->executor();
    asio::co_spawn(executor, interrupt_in_turn(std::move(harness), std::move(root), std::move(turns)), asio::detached);
}

asio::awaitable<Result<Json>> interrupt_subagent_turn(std::shared_ptr<harness::Harness> harness, std::string root,
                                                      std::string thread, std::string turn)
{
    ZOLK_CO_TRY(harness::check_thread_owner(*harness, root));
    engine_state::ConnectionId const generation = harness->operations().connection();
    if (!harness->threads().mark_subagent_stopping(root, thread, turn))
        co_return std::unexpected(harness::stale_turn());
    auto marked = co_await harness::persist_journal_off_io(*harness);
    ZOLK_CO_TRY(marked);

    Json params = {{"threadId", thread}, {"turnId", turn}};
    auto answer = co_await harness::engine_request(*harness, "turn/interrupt", std::move(params));
    if (answer) {
        if (harness->operations().connection() != generation)
            co_return std::unexpected(stale_connection());
        co_return Json{{"stop_requested", true}, {"stop_confirmed", false}, {"resend", false}};
    }
    harness->threads().set_subagent_status(thread, "unknown");
    auto unknown = co_await harness::persist_journal_off_io(*harness);
    ZOLK_CO_TRY(unknown);
    co_return std::unexpected(std::move(answer).error());
}

}  // namespace zolk::subagents_harness

#include "subagents_harness/subagent_interrupt.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "foundation/core_error.hpp"
#include "harness/engine_request.hpp"
#include "harness/event_operations.hpp"
#include "harness/harness.hpp"
#include "harness/journal_persistence.hpp"
#include "harness/turn_state.hpp"
#include "subagents/subagent_status.hpp"

namespace zolk::subagents_harness {

namespace asio = boost::asio;

namespace {

struct SubagentTurn {
    std::string thread;
    std::string turn;
};

CoreError refusal(std::string_view code) { return core_error(code, kGenericErrorMessage, 409); }

asio::awaitable<void> interrupt_in_turn(std::shared_ptr<harness::Harness> harness, std::string root,
                                        std::vector<SubagentTurn> turns)
{
    for (auto& [thread, turn] : turns)
        (void)co_await interrupt_subagent_turn(harness, root, std::move(thread), std::move(turn));
}

// Marks the subagent's turn as being stopped when it is a live turn of a subagent of the root.
bool mark_stopping(harness::Harness& harness, std::string_view root, std::string_view thread, std::string_view turn)
{
    auto records = harness.subagents.lock();
    auto const it = records->find(thread);
    if (it == records->end() || json_text_member(it->second, "root") != root ||
        !harness::subagent_turn_active(&it->second, turn))
        return false;
    it->second["stop_requested"] = true;
    it->second["status"] = "stopping";
    return true;
}

}  // namespace

void interrupt_subagents(std::shared_ptr<harness::Harness> harness, std::string root)
{
    std::vector<SubagentTurn> turns;
    {
        auto records = harness->subagents.lock();
        for (auto const& [id, record] : *records) {
            auto const turn = json_string_member(record, "turn_id");
            if (json_text_member(record, "root") == root && turn && subagents::subagent_status_is_live(record))
                turns.push_back({.thread = id, .turn = *turn});
        }
    }
    auto executor = harness->executor;
    asio::co_spawn(executor, interrupt_in_turn(std::move(harness), std::move(root), std::move(turns)), asio::detached);
}

asio::awaitable<Result<Json>> interrupt_subagent_turn(std::shared_ptr<harness::Harness> harness, std::string root,
                                                      std::string thread, std::string turn)
{
    ZOLK_CO_TRY(harness::check_thread_owner(*harness, root));
    engine_state::ConnectionId const generation = harness->state.lock()->connection;
    if (!mark_stopping(*harness, root, thread, turn))
        co_return std::unexpected(refusal("stale_turn"));
    ZOLK_CO_TRY(harness::persist_harness_journal(*harness));

    Json params = {{"threadId", thread}, {"turnId", turn}};
    auto answer = co_await harness::engine_request(*harness, "turn/interrupt", std::move(params));
    if (answer) {
        if (harness->state.lock()->connection != generation)
            co_return std::unexpected(refusal("stale_connection"));
        co_return Json{{"stop_requested", true}, {"stop_confirmed", false}, {"resend", false}};
    }
    {
        auto records = harness->subagents.lock();
        if (auto const it = records->find(thread); it != records->end())
            it->second["status"] = "unknown";
    }
    ZOLK_CO_TRY(harness::persist_harness_journal(*harness));
    co_return std::unexpected(std::move(answer).error());
}

}  // namespace zolk::subagents_harness

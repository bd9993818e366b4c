#include "service/engine/turn_interrupts.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>


#include "app_store/chat_action_lookup.hpp"
#include "app_store/chat_deliveries.hpp"
#include "app_store/chats.hpp"
#include "app_store/operation_status.hpp"
#include "async/blocking_work.hpp"
#include "engine_state/turn_state.hpp"
#include "foundation/core_error.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/turns/steer_interrupt.hpp"
#include "harness/turns/turn_state.hpp"
#include "service/dispatch/action_dispatcher.hpp"
#include "service/sync/action_reconciliation.hpp"
#include "service/views/chat_live.hpp"
#include "service/dispatch/request_fields.hpp"
#include "service/service.hpp"
#include "subagent_callbacks/subagent_callback_store.hpp"
#include "subagents_harness/subagent_interrupt.hpp"

namespace zolk::service {

namespace {

// Path pieces: "", "api", "v2", "chats", chat id, …, subagent thread id.
constexpr std::size_t kChatPiece = 4;
constexpr std::size_t kSubagentPiece = 6;

// The operation is looked up by its id wherever it stands in the chat's history, so an older turn that still runs
// can be stopped; it must be this chat's and carry this turn.
Result<std::optional<Json>> find_stopped_action(Service& service, std::string_view chat_id,
                                                std::string_view operation_id, std::string_view turn_id)
{
    ZOLK_TRY_ASSIGN(auto action, app_store::find_chat_action(service.store(), chat_id, operation_id));
    if (!action || json_text_member(*action, "turn_id") != turn_id)
        return std::optional<Json>{};
    return action;
}

// Marks the chat's turn interrupting. A turn the harness no longer has still counts as stopped when the chat's
// reconciliation settles its stale operation: the person then sees it ended instead of an error.
Result<harness::InterruptMark> mark_chat_turn(Service& service, std::string_view chat_id, std::string_view thread,
                                              std::string_view turn)
{
    auto marked = harness::mark_turn_interrupting(*service.harness(), thread, turn);
    if (marked || marked.error().code != harness::kStaleTurn)
        return marked;
    ZOLK_TRY_ASSIGN(bool const settled, reconcile_chat_actions(service.store(), *service.harness(), chat_id,
                                                              SettleMissing::Yes));
    if (!settled)
        return marked;
    return harness::InterruptMark{.newly_marked = false,
                                  .generation = service.harness()->operations().connection(),
                                  .already_settled = true};
}

// Stops one turn delivered below the stopped operation when its harness operation is still running; anything
// that does not fit is skipped, since the delegated chat may have moved on by itself.
void stop_delegated_turn(Service& service, std::string_view operation_key)
{
    std::string thread;
    std::string turn;
    {
        auto state = service.harness()->operations().lock();
        auto const found = state->operations.find(operation_key);
        if (found == state->operations.end() || found->second.state != engine_state::TurnState::in_progress ||
            !found->second.turn_id)
            return;
        thread = found->second.thread_id;
        turn = *found->second.turn_id;
    }
    auto const marked = harness::mark_turn_interrupting(*service.harness(), thread, turn);
    if (marked && marked->newly_marked && !marked->already_settled)
        harness::interrupt_and_settle(std::move(thread), std::move(turn), service.harness(), marked->generation);
}

Result<Json> stop_chat_turn(Service& service, std::string_view chat_id, Json const& body)
{
    ZOLK_TRY_ASSIGN(Json const chat, app_store::read_chat(service.store(), chat_id));
    ZOLK_TRY_ASSIGN(std::string_view const operation_id, require_str_field(body, "operation_id"));
    ZOLK_TRY_ASSIGN(std::string_view const turn_id, require_str_field(body, "turn_id"));
    ZOLK_TRY_ASSIGN(auto const action, find_stopped_action(service, chat_id, operation_id, turn_id));
    if (!action)
        return std::unexpected(harness::stale_turn());
    auto const thread = json_string_member(chat, "thread_id");
    if (!thread)
        return std::unexpected(harness::stale_turn());

    ZOLK_TRY_ASSIGN(auto const mark, mark_chat_turn(service, chat_id, *thread, turn_id));
    if (mark.already_settled) {
        ZOLK_TRY(reconcile_chat_actions(service.store(), *service.harness(), chat_id, SettleMissing::Yes));
    } else {
        ZOLK_TRY(app_store::set_action_status(service.store(), operation_id, "stopping", turn_id));
    }
    if (mark.newly_marked)
        harness::interrupt_and_settle(*thread, std::string(turn_id), service.harness(), mark.generation);
    subagents_harness::interrupt_subagents(service.harness(), *thread);
    ZOLK_TRY(subagent_callbacks::cancel_pending_subagent_callbacks(service.subagent_callbacks(), *thread,
                                                                    std::nullopt));

    ZOLK_TRY_ASSIGN(auto const delegated,
                    app_store::list_descendant_deliveries(service.store(), operation_id));
    for (auto const& key : delegated)
        stop_delegated_turn(service, key);

    ZOLK_TRY_ASSIGN(Json record, read_chat_live(service, chat_id));
    record["stop_requested"] = true;
    record["stop_confirmed"] = mark.already_settled;
    record["stop_operation_id"] = operation_id;
    record["stop_turn_id"] = turn_id;
    return record;
}

}  // namespace

boost::asio::awaitable<Result<Json>> chat_turn_interrupt(ActionRequest const& request)
{
    // The live read folds the engine's buffered events into the store under the sync lock: blocking work that
    // belongs on the blocking pool, never on an io thread.
    Service& service = request.service;
    co_return co_await async::run_blocking(
        [&] { return stop_chat_turn(service, request.segments.at(kChatPiece), request.body); });
}

boost::asio::awaitable<Result<Json>> subagent_turn_interrupt(ActionRequest const& request)
{
    Service& service = request.service;
    std::string const chat_id(request.segments.at(kChatPiece));
    std::string const child(request.segments.at(kSubagentPiece));
    auto read = co_await async::run_blocking([&] { return app_store::read_chat(service.store(), chat_id); });
    ZOLK_CO_TRY_ASSIGN(Json const chat, std::move(read));
    auto root = json_string_member(chat, "thread_id");
    if (!root)
        co_return std::unexpected(thread_denied());
    ZOLK_CO_TRY_ASSIGN(std::string_view const turn_id, require_str_field(request.body, "turn_id"));

    // Checks the root's owner, marks the subagent stopping, writes the journal, asks the engine and compares the
    // connection before and after.
    auto answer = co_await subagents_harness::interrupt_subagent_turn(service.harness(), *root, child,
                                                                      std::string(turn_id));
    ZOLK_CO_TRY(answer);
    auto cancelled = co_await async::run_blocking([&] {
        return subagent_callbacks::cancel_pending_subagent_callbacks(service.subagent_callbacks(), *root, child);
    });
    ZOLK_CO_TRY(cancelled);
    co_return Json{{"stop_requested", true}, {"stop_confirmed", false}, {"resend", false}};
}

}  // namespace zolk::service

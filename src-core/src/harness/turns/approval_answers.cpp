#include "harness/turns/approval_answers.hpp"

#include "engine_state/engine_state.hpp"
#include "harness/connection/engine_io.hpp"
#include "harness/harness.hpp"

namespace zolk::harness {

namespace {

// Under the state lock: the approval taken out for the answer, or the refusal. The lookup and the removal happen
// under one hold, so of two answers to one request the second finds nothing.
Result<engine_state::PendingApproval> take_approval(Harness& harness, std::string_view thread_id,
                                                    std::string_view request_id, std::string_view decision)
{
    auto state = harness.operations().lock();
    auto const found = state->pending_approvals.find(request_id);
    // Another chat's request stays pending for its own chat.
    if (found == state->pending_approvals.end() || found->second.thread_id != thread_id)
        return std::unexpected(stale_approval());
    auto taken = engine_state::check_approval_allowed(*state, request_id, decision, true);
    if (!taken)
        return std::unexpected(std::move(taken).error());
    return std::move(*taken);
}

// A failed write put nothing on the engine's input; while the request can still be answered it is pending again.
void restore_approval(Harness& harness, std::string const& request_id, engine_state::PendingApproval approval)
{
    auto state = harness.operations().lock();
    if (!engine_state::engine_turn_is_live(*state, approval.connection, approval.thread_id, approval.turn_id))
        return;
    state->pending_approvals.try_emplace(request_id, std::move(approval));
}

}  // namespace

boost::asio::awaitable<Result<Json>> answer_approval(Harness& harness, std::string thread_id, std::string request_id,
                                                     std::string decision)
{
    auto answering = co_await harness.turn_records().approval_answer_lock().lock();
    auto approval = take_approval(harness, thread_id, request_id, decision);
    if (!approval)
        co_return std::unexpected(std::move(approval).error());

    Json message{{"id", approval->id}, {"result", {{"decision", decision}}}};
    auto written = co_await write_engine_frame(harness, approval->connection, message);
    if (!written) {
        if (written.error().code == kIoError)
            restore_approval(harness, request_id, std::move(*approval));
        co_return std::unexpected(std::move(written).error());
    }
    co_return Json{{"applied", true}};
}

}  // namespace zolk::harness

#include "harness/turns/restart_settlement.hpp"

#include <set>
#include <utility>

#include "engine_state/engine_state.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "native_history/native_history_errors.hpp"

namespace zolk::harness {

namespace {

using engine_state::Operation;
using engine_state::TurnState;

bool is_text(Json const& value, std::string_view text)
{
    return value.is_string() && value.get_ref<std::string const&>() == text;
}

// The first engine turn whose id is the operation's turn.
Json const* engine_turn_of(Json const& turns, Operation const& operation)
{
    if (!operation.turn_id)
        return nullptr;
    for (auto const& turn : turns) {
        if (is_text(json_member(turn, "id"), *operation.turn_id))
            return &turn;
    }
    return nullptr;
}

// A status the engine gives in a form the harness does not know could mean anything: it counts as uncertain.
TurnState engine_status_of(Json const& turn)
{
    return engine_state::deserialize_turn_state(json_member(turn, "status")).value_or(TurnState::uncertain);
}

bool is_reported_status(TurnState status)
{
    return status == TurnState::in_progress || engine_state::is_settled(status);
}

// Applies the engine's view to the thread's operations; the caller holds the state lock.
std::vector<Json> settle_operations(engine_state::EngineState& state, std::set<std::string, std::less<>> const& cut,
                                    std::string_view thread_id, Json const& turns)
{
    std::vector<Json> reported;
    for (auto& [key, operation] : state.operations) {
        if (operation.thread_id != thread_id)
            continue;
        // A cut key stays listed until the application store has recorded the outcome (`release_cut_operations`):
        // an operation cut here whose record then failed is still interrupted, and is cut again by the next pass
        // rather than left open in the store.
        bool const candidate = cut.contains(key) && !operation.terminal_conflict &&
                               (engine_state::is_open(operation.state) || operation.state == TurnState::interrupted);
        Json const* turn = engine_turn_of(turns, operation);
        std::optional<TurnState> const status = turn ? std::optional(engine_status_of(*turn)) : std::nullopt;
        if (candidate && (!status || !engine_state::is_settled(*status))) {
            operation.state = TurnState::interrupted;
            Json entry = engine_state::operation_to_json(operation);
            entry["cut_by_restart"] = true;
            reported.push_back(std::move(entry));
            continue;
        }
        if (!status)
            continue;
        if (operation.stop_requested && engine_state::is_open(*status)) {
            if (operation.state != TurnState::uncertain)
                operation.state = TurnState::interrupting;
        } else if (is_reported_status(*status)) {
            operation.state = *status;
            operation.terminal_conflict = false;
            reported.push_back(engine_state::operation_to_json(operation));
        }
    }
    return reported;
}

// Approvals of an older connection can no longer be answered, and those of a reported turn that no longer runs
// wait for nothing.
void drop_settled_approvals(engine_state::EngineState& state, engine_state::ConnectionId const& generation,
                            std::vector<Json> const& reported)
{
    std::set<std::string, std::less<>> ended_turns;
    for (auto const& entry : reported) {
        Json const& turn_id = json_member(entry, "turn_id");
        if (turn_id.is_string() && !is_text(json_member(entry, "state"), "inProgress"))
            ended_turns.insert(turn_id.get<std::string>());
    }
    std::erase_if(state.pending_approvals, [&](auto const& pair) {
        auto const& approval = pair.second;
        return approval.connection != generation || ended_turns.contains(approval.turn_id);
    });
}

}  // namespace

boost::asio::awaitable<Result<std::vector<Json>>> settle_thread_turns(std::shared_ptr<Harness> harness,
                                                                      std::string thread_id)
{
    if (!harness->threads().contains(thread_id))
        co_return std::unexpected(thread_denied());

    Json params{{"threadId", thread_id}, {"includeTurns", true}};
    auto answer = co_await engine_request(*harness, "thread/read", std::move(params));
    ZOLK_CO_TRY(answer);
    Json const& thread = json_member(*answer, "thread");
    if (!is_text(json_member(thread, "id"), thread_id))
        co_return std::unexpected(thread_mismatch());
    Json const& turns = json_member(thread, "turns");
    if (!turns.is_array())
        co_return std::unexpected(native_history::invalid_thread_response());

    engine_state::ConnectionId const generation = harness->operations().connection();
    std::vector<Json> reported;
    {
        auto state = harness->operations().lock();
        reported = settle_operations(*state, state.cut_operations(), thread_id, turns);
        drop_settled_approvals(*state, generation, reported);
    }
    auto persisted = co_await persist_journal_off_io(*harness);
    ZOLK_CO_TRY(persisted);
    co_return reported;
}

void release_cut_operations(Harness& harness, std::span<std::string const> keys)
{
    harness.operations().release_cut(keys);
}

bool turn_is_settled(Harness& harness, std::string_view thread_id, std::string_view turn_id)
{
    auto state = harness.operations().lock();
    for (auto const& [key, operation] : state->operations) {
        if (operation.thread_id == thread_id && operation.turn_id == turn_id &&
            engine_state::is_settled(operation.state))
            return true;
    }
    return false;
}

}  // namespace zolk::harness

#include "service/sync/action_reconciliation.hpp"

#include <string>

#include "app_store/chats.hpp"
#include "app_store/operation_status.hpp"
#include "app_store/restart_settlement.hpp"
#include "engine_state/turn_state.hpp"
#include "foundation/json.hpp"
#include "harness/turns/turn_state.hpp"

namespace zolk::service {

namespace {

using engine_state::TurnState;

bool claims_to_run(Json const& action)
{
    auto const status = json_string_member(action, "status");
    return status == "running" || status == "stopping";
}

// One operation whose turn the harness knows: settled when the turn ended.
Result<bool> settle_known_turn(app_store::AppStore& store, harness::TurnOperation const& turn,
                               std::string const& operation_id, std::string const& turn_id)
{
    // A contradiction between two terminal reports waits for a confirmed read of the turn, never for this pass.
    if (turn.terminal_conflict || !engine_state::is_settled(turn.state))
        return false;
    // The harness cut this turn itself (a restart left it open): the store records the cut the same way.
    if (turn.settled)
        return app_store::interrupt_action(store, operation_id);
    std::string_view const status = app_store::action_status_of(engine_state::turn_state_name(turn.state));
    ZOLK_TRY(app_store::reconcile_action_turn(store, operation_id, status, turn_id));
    return true;
}

}  // namespace

Result<bool> reconcile_chat_actions(app_store::AppStore& store, harness::Harness& harness, std::string_view chat_id,
                                    SettleMissing settle_missing)
{
    ZOLK_TRY_ASSIGN(Json const chat, app_store::read_chat(store, chat_id));
    auto const thread = chat.find("thread_id");
    if (thread == chat.end() || !thread->is_string())
        return false;
    auto const& thread_id = thread->get_ref<std::string const&>();
    auto const actions = chat.find("actions");
    if (actions == chat.end() || !actions->is_array())
        return false;

    bool changed = false;
    for (Json const& action : *actions) {
        if (!claims_to_run(action))
            continue;
        auto const id = action.find("id");
        auto const turn = action.find("turn_id");
        if (id == action.end() || !id->is_string() || turn == action.end() || !turn->is_string())
            continue;
        auto const& operation_id = id->get_ref<std::string const&>();
        auto const& turn_id = turn->get_ref<std::string const&>();

        if (auto const known = harness::find_turn_operation(harness, thread_id, turn_id)) {
            ZOLK_TRY_ASSIGN(bool const settled, settle_known_turn(store, *known, operation_id, turn_id));
            changed = changed || settled;
            continue;
        }
        if (settle_missing == SettleMissing::No || harness::thread_has_open_operation(harness, thread_id))
            continue;
        ZOLK_TRY_ASSIGN(bool const cut, app_store::interrupt_action(store, operation_id));
        changed = changed || cut;
    }
    return changed;
}

}  // namespace zolk::service

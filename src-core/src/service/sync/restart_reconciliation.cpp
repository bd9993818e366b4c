#include "service/sync/restart_reconciliation.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app_store/app_store.hpp"
#include "app_store/operation_status.hpp"
#include "app_store/restart_settlement.hpp"
#include "app_store/rows.hpp"
#include "async/blocking_work.hpp"
#include "engine_state/engine_state_errors.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/harness.hpp"
#include "harness/turns/restart_settlement.hpp"
#include "harness/turns/turn_state.hpp"

namespace zolk::service {

namespace {

constexpr std::string_view kSelectActionBinding = "SELECT chat_id,turn_id FROM desktop_actions WHERE id=?1";

// The stored operation's chat and bound turn.
struct ActionBinding {
    std::string chat_id;
    std::optional<std::string> turn_id;
};

// Nothing when no operation has this id.
Result<std::optional<ActionBinding>> read_action_binding(app_store::AppStore& store, std::string const& operation_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    ZOLK_TRY_ASSIGN(Json const rows, app_store::query_json(lock.db(), kSelectActionBinding, operation_id));
    if (rows.empty())
        return std::nullopt;
    Json const& row = rows.front();
    return ActionBinding{.chat_id = json_string_member(row, "chat_id").value_or(std::string()),
                         .turn_id = json_string_member(row, "turn_id")};
}

// The chat's unsettled "uncertain" operations that the harness has forgotten: nothing else will ever settle them.
Result<void> interrupt_forgotten_operations(app_store::AppStore& store, harness::Harness& harness, Json const& chat)
{
    Json const& actions = json_member(chat, "actions");
    if (!actions.is_array())
        return {};
    for (Json const& action : actions) {
        auto const id = json_string_member(action, "id");
        if (!id || json_string_member(action, "status") != "uncertain")
            continue;
        if (!app_store::is_operation_interrupted(store, *id))
            continue;
        auto const recorded = harness::find_operation(harness, *id);
        if (recorded || recorded.error().code != engine_state::kOperationMissing)
            continue;
        ZOLK_TRY(app_store::interrupt_action(store, *id));
    }
    return {};
}

// Records one settled operation, found by its id, when the stored operation is this chat's (and, for an engine
// status, bound to the same turn); a missing or foreign operation has nothing to record.
Result<void> record_settled(app_store::AppStore& store, std::string_view chat_id, Json const& entry)
{
    auto const key = json_string_member(entry, "key");
    if (!key)
        return {};
    bool const cut = json_member(entry, "cut_by_restart") == Json(true);
    auto const turn_id = json_string_member(entry, "turn_id");
    if (!cut && !turn_id)
        return {};
    ZOLK_TRY_ASSIGN(auto const binding, read_action_binding(store, *key));
    if (!binding || binding->chat_id != chat_id)
        return {};
    if (cut) {
        ZOLK_TRY(app_store::interrupt_action(store, *key));
        return {};
    }
    if (binding->turn_id != turn_id)
        return {};
    auto const state = json_string_member(entry, "state").value_or("uncertain");
    return app_store::reconcile_action_turn(store, *key, app_store::action_status_of(state), *turn_id);
}

}  // namespace

boost::asio::awaitable<Result<void>> reconcile_chat_turns(app_store::AppStore& store,
                                                          std::shared_ptr<harness::Harness> harness, Json chat)
{
    auto forgotten =
        co_await async::run_blocking([&] { return interrupt_forgotten_operations(store, *harness, chat); });
    ZOLK_CO_TRY(forgotten);
    auto const thread_id = json_string_member(chat, "thread_id");
    if (!thread_id)
        co_return Result<void>{};
    auto const chat_id = json_string_member(chat, "id").value_or(std::string());

    auto connected = co_await harness::connect_engine(harness);
    ZOLK_CO_TRY(connected);
    auto settled = co_await harness::settle_thread_turns(harness, *thread_id);
    ZOLK_CO_TRY(settled);

    for (Json const& entry : *settled) {
        auto recorded = co_await async::run_blocking([&] { return record_settled(store, chat_id, entry); });
        ZOLK_CO_TRY(recorded);
        // The outcome is in the store now: a later pass must not cut the operation again.
        if (auto const key = json_string_member(entry, "key"))
            harness::release_cut_operations(*harness, std::span<std::string const>(&*key, 1));
    }
    co_return Result<void>{};
}

}  // namespace zolk::service

#include "harness/turns/cut_operations.hpp"

#include <array>

#include "app_store/app_store.hpp"
#include "app_store/operation_status.hpp"
#include "debug_log/debug_log.hpp"
#include "harness/harness.hpp"
#include "harness/turns/turn_state.hpp"

namespace zolk::harness {

namespace {

// Store statuses of an operation that may still be going on: the harness leaves those to the restart settlement.
constexpr std::array<std::string_view, 5> kStillRunningStatuses = {"sent", "running", "prepared", "uncertain",
                                                                   "approval_required"};

bool is_still_running(std::optional<std::string> const& status)
{
    return status && std::ranges::find(kStillRunningStatuses, *status) != kStillRunningStatuses.end();
}

}  // namespace

Result<std::size_t> close_cut_operations(Harness& harness, app_store::AppStore& store)
{
    std::size_t closed = 0;
    for (auto const& key : cut_operation_keys(harness)) {
        ZOLK_TRY_ASSIGN(auto const status, app_store::read_action_status(store, key));
        if (is_still_running(status))
            continue;
        ZOLK_TRY_ASSIGN(bool const was_closed, settle_cut_operation(harness, key));
        if (was_closed)
            ++closed;
    }
    if (closed > 0) {
        debug_log::append_debug_log(
            harness.root(),
            Json{{"source", "core"}, {"event", "engine.cut_operations"}, {"level", "info"}, {"closed", closed}},
            harness.clock());
    }
    return closed;
}

}  // namespace zolk::harness

// Settling, once, the operations a restart left in flight: the store's open marks them "uncertain" and lists
// them; the service then cuts each one that was still running, or drops it from the list when it has settled.
#pragma once

#include <string>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::app_store {

// Whether the open left this operation unsettled (its own small lock, not the store's).
[[nodiscard]] bool is_operation_interrupted(AppStore& store, std::string const& operation_id);

// Cuts a "running", "stopping" or "uncertain" operation without a recorded contradiction: "interrupted" with
// the restart-cut outcome, its chat's state derived again, and a public "turn_cut" entry. True when it was cut.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<bool> interrupt_action(AppStore& store, std::string const& operation_id);

}  // namespace zolk::app_store

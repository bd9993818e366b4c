// The ledger `desktop_applied_engine_events`: which numbered harness events the service has already applied to
// the store, and to which chat, so that each event is applied exactly once, across restarts too. The ledger
// only grows.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"
#include "sqlite/forward.hpp"

namespace zolk::app_store {

// The largest applied event number; 0 when none is recorded.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::uint64_t> max_applied_engine_event(AppStore& store);

// The applied event numbers at or above `lowest` (a negative number counts as 0), in no order.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::unordered_set<std::uint64_t>> applied_engine_events_since(AppStore& store,
                                                                                   std::int64_t lowest);

// Records that event `event_id` was applied to the chat; recording it again for the same chat changes
// nothing. Runs on a connection the caller has locked and put inside a transaction or savepoint; writes
// nothing when a check fails.
// Errors: invalid_input "La identidad del evento no es válida." (beyond the signed 64-bit range), not_found
// "Este chat no existe.", state_conflict "El evento ya está acreditado a otro chat.", storage_error.
[[nodiscard]] Result<void> record_applied_engine_event(sqlite::Database& db, std::uint64_t event_id,
                                                       std::string_view chat_id);

}  // namespace zolk::app_store

#pragma once

#include <cstdint>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::app_store {

// At a normal exit: every open operation becomes "interrupted" (closed by the person) with a public
// "turn_closed" entry, and chats left in a turn state return to "ready" (paused chats stay paused). An
// operation parked by a terminal contradiction keeps its status and its record, so the confirmed turn can
// still settle it. All or nothing; answers how many operations it closed. Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::uint64_t> close_open_operations(AppStore& store);

}  // namespace zolk::app_store

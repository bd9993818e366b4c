// A chat that stops leading a section must not keep running the section's daily rhythm: its Regente routines are
// examined again whenever it may have lost the lead (its section deleted, the chat moved out or replaced).
#pragma once

#include <cstdint>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"
#include "routines/forward.hpp"

namespace zolk::regents {

// Pauses the Regente daily-rhythm routines (keyed "regent_daily:" and a section id) of the routines runtime (none
// without one) that point at the chat and whose section the chat no longer leads in the application store; answers
// how many it paused. Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::uint64_t> handle_regent_action(app_store::AppStore& store,
                                                         routines::RoutinesRuntime* routines, std::string_view chat_id);

}  // namespace zolk::regents

// Operations cut off by the end of the previous run. The harness remembers, from its journal, which operations
// were still open when the program last stopped; once the application store is open, the service closes those
// the store no longer counts as running, so they do not wait forever for a turn that will never report. The cut set
// itself and the settling of one key are turn-state accessors (turn_state.hpp).
#pragma once

#include <cstddef>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// At service start: closes in the harness every cut operation whose status in the application store is not one
// that still runs ("sent", "running", "prepared", "uncertain", "approval_required"), a missing row included, and
// logs how many it closed. Stops at the first error. Answers the number closed.
// Errors: storage_busy, storage_error (the store read or the journal write).
[[nodiscard]] Result<std::size_t> close_cut_operations(Harness& harness, app_store::AppStore& store);

}  // namespace zolk::harness

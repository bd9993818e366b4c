// Operations cut off by the end of the previous run. The harness remembers, from its journal, which operations
// were still open when the program last stopped; once the application store is open, the service closes those
// the store no longer counts as running, so they do not wait forever for a turn that will never report.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// The keys of the operations recorded as open at the end of the previous run, in key order.
[[nodiscard]] std::vector<std::string> cut_operation_keys(Harness& harness);

// Takes `key` out of the cut operations. When it was there and its operation is still open without a terminal
// conflict, marks the operation interrupted, saves the journal and answers true; otherwise answers false.
// Errors: storage_error (the journal write; the operation stays interrupted in memory).
[[nodiscard]] Result<bool> close_cut_operation(Harness& harness, std::string_view key);

// At service start: closes in the harness every cut operation whose status in the application store is not one
// that still runs ("sent", "running", "prepared", "uncertain", "approval_required"), a missing row included, and
// logs how many it closed. Stops at the first error. Answers the number closed.
// Errors: storage_busy, storage_error (the store read or the journal write).
[[nodiscard]] Result<std::size_t> close_cut_operations(Harness& harness, app_store::AppStore& store);

}  // namespace zolk::harness

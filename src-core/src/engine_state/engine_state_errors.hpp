// The refusals of the engine state's guards that have no sentence of their own, and the codes raised with them.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::engine_state {

inline constexpr std::string_view kOperationMissing = "operation_missing";

// journal_recovery_required, 409, the generic sentence: the journal must be recovered before new work.
[[nodiscard]] CoreError journal_recovery_required();
// operation_missing, 409, the generic sentence: no operation has this key.
[[nodiscard]] CoreError operation_missing();
// turn_mismatch, 409, the generic sentence: the turn belongs to another operation, or the operation to another turn.
[[nodiscard]] CoreError turn_mismatch();
// approval_denied, 409, the generic sentence: a decision that is not one of accept, decline and cancel, or one not
// permitted.
[[nodiscard]] CoreError approval_denied();

}  // namespace zolk::engine_state

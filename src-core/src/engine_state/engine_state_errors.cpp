#include "engine_state/engine_state_errors.hpp"

namespace zolk::engine_state {

CoreError journal_recovery_required() { return refusal("journal_recovery_required"); }

CoreError operation_missing() { return refusal(kOperationMissing); }

CoreError turn_mismatch() { return refusal("turn_mismatch"); }

CoreError approval_denied() { return refusal("approval_denied"); }

}  // namespace zolk::engine_state

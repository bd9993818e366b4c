// What a turn started for a routine run learns from the routines service: the run's own instructions, whether the
// run wants a fresh thread without the chat's earlier conversation, and how many runs a Regente's routines made in
// the last day.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/result.hpp"
#include "routines/forward.hpp"

namespace zolk::routines {

// Each reads the run records of the routines runtime; a null runtime (not set up) holds no run.

// The instructions of the routine run, wait outcome, Regente daily beat or Regente task that the operation belongs
// to; the empty text for any other operation. Errors: storage_busy, storage_error (from the run records).
[[nodiscard]] Result<std::string> routine_run_context(RoutinesRuntime* runtime, std::string_view operation_id);

// False when the routines runtime is not running or the operation is no routine run.
// Errors: storage_busy, storage_error (from the run records).
[[nodiscard]] Result<bool> routine_run_skips_handover(RoutinesRuntime* runtime, std::string_view operation_id);

// The runs of the Regente chat's routines and webhooks in the 24 hours before `now_ms`.
// Errors: storage_busy, storage_error (from the run records).
[[nodiscard]] Result<std::int64_t> regent_runs_in_day(RoutinesRuntime* runtime, std::string_view chat_id,
                                                      std::int64_t now_ms);

}  // namespace zolk::routines

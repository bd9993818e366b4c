// Why an engine turn failed, as the person is told: the short code kept for a failed turn and its message.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::turn_failures {

// The failure code of a turn from the `error` of its `turn/completed` notification, read from the error's
// `codexErrorInfo`: a text names its kind, an object is named by its first key in ascending key order.
// "other" when the kind is missing, of another type, an empty object or not known. Nothing when the error is
// not an object, and for "usageLimitExceeded", which is not kept as a turn failure.
// Codes: contextWindowExceeded, sessionBudgetExceeded, rateLimitExceeded, flexUnavailable, serverOverloaded,
// internalServerError, unauthorized, badRequest, tooManyDenials, threadRollbackFailed, sandboxError, policy,
// connection, other.
[[nodiscard]] std::optional<std::string_view> classify_turn_error(Json const& error);

// The message the timeline shows for a failure code; any text that is not a code gets the one of "other".
[[nodiscard]] std::string_view turn_failure_message(std::string_view code);

}  // namespace zolk::turn_failures

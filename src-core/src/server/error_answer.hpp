// The one form in which every route of the local server answers a failure.
#pragma once

#include "foundation/core_error.hpp"
#include "server/answer.hpp"

namespace zolk::server {

// Status: the error's own when it lies in 100..999, else 500. Body: {"code": code, "error": message}, Content-Type
// "application/json". The answer carries the ErrorCode marker with the code; no other header is set here.
[[nodiscard]] Answer api_error_response(CoreError error);

}  // namespace zolk::server

// The success form of the local API's JSON routes: status 200 and the value as compact JSON.
#pragma once

#include "foundation/json.hpp"
#include "server/answer.hpp"

namespace zolk::server {

// Status 200, Content-Type "application/json", the value serialised compactly (text that is not valid UTF-8 is
// replaced, never refused). No other header is set here; the guard adds its own on the way out.
[[nodiscard]] Answer json_answer(Json const& value);

}  // namespace zolk::server

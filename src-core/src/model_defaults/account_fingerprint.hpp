// The identity of a signed-in engine account, compared before and after a long preparation to notice that the
// account changed underneath.
#pragma once

#include <string>

#include "foundation/json.hpp"

namespace zolk::model_defaults {

// The SHA-256 digest, 64 lower-case hexadecimal digits, of the compact JSON array [type, email, planType, plan] of
// the `account` object of an "account/read" answer, each member copied whatever its type and absent ones as null.
// A missing account (null) has a fingerprint too, so a sign-out reads as a change of account.
[[nodiscard]] std::string account_fingerprint(Json const& account);

}  // namespace zolk::model_defaults

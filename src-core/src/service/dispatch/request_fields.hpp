// The shared checks of a request body, so that every handler refuses a bad body with the same words: members
// outside the handler's contract, and a text member that is missing or not a text.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::service {

// Succeeds when `body` is an object whose every member name is one of `allowed` (exact bytes); no member is
// required and the values are not looked at. Errors: invalid_input (400) "Campos fuera del contrato.".
[[nodiscard]] Result<void> require_contract_fields(Json const& body, std::span<std::string_view const> allowed);
[[nodiscard]] Result<void> require_contract_fields(Json const& body, std::initializer_list<std::string_view> allowed);

// The text of member `name`, exactly as stored (the empty text included), borrowed from `body`.
// Errors: invalid_input (400) "Falta un campo válido." for a missing member, one that is not a text, or a body
// that is not an object.
[[nodiscard]] Result<std::string_view> require_str_field(Json const& body, std::string_view name);

}  // namespace zolk::service

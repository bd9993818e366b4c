// The checks every write of the application store runs on its JSON input before touching the database, and the
// sanitized copy of a JSON value that the store keeps as public activity. Pure functions: no lock, no state.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::app_store {

// Elements kept of each array by `sanitize_json`.
inline constexpr std::size_t kSanitizedArrayMaxItems = 100;

// Passes when `request` is an object whose member names are all in `allowed` (byte for byte); the values are
// not examined. Errors: invalid_input (400) "La solicitud debe ser un objeto." for any other JSON type;
// invalid_input (400) "Hay campos fuera del contrato." for a member outside the contract.
[[nodiscard]] Result<void> check_request_fields(Json const& request, std::span<std::string_view const> allowed);
[[nodiscard]] inline Result<void> check_request_fields(Json const& request,
                                                       std::initializer_list<std::string_view> allowed)
{
    return check_request_fields(request, std::span<std::string_view const>(allowed.begin(), allowed.size()));
}

// A copy of member `name`'s text, unchanged (no trimming), or of `fallback` when the member is absent (a value
// that is not an object has no members). Errors: invalid_input (400) "El texto de la solicitud no es válido."
// when the member holds any other JSON type, null included.
[[nodiscard]] Result<std::string> text_field(Json const& request, std::string_view name, std::string_view fallback);

// Passes when `operation_id` is a UUID in one of its standard text forms (32 hex digits, hyphenated, braced,
// or after "urn:uuid:"). The text is not normalised. Errors: invalid_input (400)
// "La identidad de la acción no es válida.".
[[nodiscard]] Result<void> check_operation_id(std::string_view operation_id);

// A deep copy without the members whose names point at credentials or private reasoning (see
// `is_kept_json_key`), with every array cut to its first 100 elements.
[[nodiscard]] Json sanitize_json(Json const& value);

// False when the name, lower-cased with full Unicode rules, contains a credential word ("token", "secret",
// "password", "passwd", "credential", "authorization", "authurl", "verificationurl", "usercode", "api_key",
// "apikey", "cookie", "private_key") or names private reasoning ("private_reasoning", "reasoning_content",
// "chain_of_thought").
[[nodiscard]] bool is_kept_json_key(std::string_view name);

// True when an activity kind, lower-cased with full Unicode rules, contains "private" or "chain_of_thought":
// such activity is never stored, whatever the letter case of its kind.
[[nodiscard]] bool is_private_activity_kind(std::string_view kind);

}  // namespace zolk::app_store

// Reading members of engine JSON without caring whether the path exists: a member that is missing, or a step
// through a value of the wrong type, reads as JSON null, so every rule below only has to look at the type.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::native_history {

[[nodiscard]] inline Json const& null_json()
{
    static Json const null_value;
    return null_value;
}

// Member `name` of an object; null when `value` is no object or lacks it.
[[nodiscard]] inline Json const& at(Json const& value, std::string_view name)
{
    if (!value.is_object())
        return null_json();
    auto const found = value.find(name);
    return found == value.end() ? null_json() : *found;
}

// The first element of a list; null when `value` is no list or an empty one.
[[nodiscard]] inline Json const& first_element(Json const& value)
{
    if (!value.is_array() || value.empty())
        return null_json();
    return value.front();
}

[[nodiscard]] inline std::optional<std::string_view> as_text(Json const& value)
{
    if (!value.is_string())
        return std::nullopt;
    return std::string_view(value.get_ref<std::string const&>());
}

// An integer value of zero or more, whatever its storage (a parsed non-negative number is unsigned).
[[nodiscard]] inline bool is_non_negative_integer(Json const& value)
{
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

[[nodiscard]] inline bool is_text_equal(Json const& value, std::string_view text)
{
    return value.is_string() && value.get_ref<std::string const&>() == text;
}

}  // namespace zolk::native_history

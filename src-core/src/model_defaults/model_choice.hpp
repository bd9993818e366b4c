// The records in which model choices travel: a `Choice` (model and optional reasoning effort), the two chat
// roles that have default models, and the per-role `Record` the harness journal keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::model_defaults {

struct Choice {
    std::string model;                  // the engine's model id
    std::optional<std::string> effort;  // "low", "medium", "high", as the engine names it

    bool operator==(Choice const&) const = default;
};

enum class Role : std::uint8_t {
    principal,
    agent,
};

// The model-id rule of every stored, requested or reported choice: 1 to 100 bytes, each an ASCII letter or digit
// or one of "-", ".", "/", ":", "_".
[[nodiscard]] bool is_valid_model_id(std::string_view model);

[[nodiscard]] std::string_view role_name(Role role);
[[nodiscard]] std::optional<Role> role_from_name(std::string_view name);

struct Record {
    Role role;
    Choice last_applied;            // the default last applied to the engine for this role
    bool preserved;                 // set and read by the service's model defaults
    std::optional<Choice> pending;  // a choice waiting to be applied

    bool operator==(Record const&) const = default;
};

// Object form in field order; a missing effort or pending is written as null.
[[nodiscard]] OrderedJson choice_to_json(Choice const& choice);
[[nodiscard]] OrderedJson record_to_json(Record const& record);

// Both accept the object form and the array form (fields in declared order). A Choice needs `model` (a text);
// `effort` may be absent or null. A Record needs its fields; `pending` may be null, and in the object form absent.
// Nothing when the value does not fit.
[[nodiscard]] std::optional<Choice> choice_from_json(Json const& value);
[[nodiscard]] std::optional<Record> record_from_json(Json const& value);

}  // namespace zolk::model_defaults

// Reading the entries of an engine's model catalogue (the `data` items of "model/list"). Only `model` and
// `supportedReasoningEfforts` are read here; an entry of any other shape is never matched.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json.hpp"

namespace zolk::model_defaults {

// One item per element of an entry's `supportedReasoningEfforts`, in order: the element's `reasoningEffort` when
// it is a text, else an unnamed item (none).
using EffortList = std::vector<std::optional<std::string>>;

// The entry's `model` when it is a text.
[[nodiscard]] std::optional<std::string_view> catalog_entry_model(Json const& entry);

// The entry of a model id: the first one, in catalogue order, whose `model` equals it byte for byte; none when
// no entry lists it.
[[nodiscard]] Json const* catalog_entry_of(std::span<Json const> catalog, std::string_view model);

// The supported-effort list of an entry; empty without an entry or without the array.
[[nodiscard]] EffortList supported_efforts(Json const* entry);

// The list holds the effort; an absent effort is held by an unnamed item.
[[nodiscard]] bool contains_effort(EffortList const& list, std::optional<std::string> const& effort);

// Every item is named (true for an empty list).
[[nodiscard]] bool all_efforts_named(EffortList const& list);

}  // namespace zolk::model_defaults

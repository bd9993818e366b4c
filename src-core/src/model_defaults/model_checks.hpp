// The checks that keep a message from going out on a model or reasoning effort other than the one asked for: the
// model an engine answer reports, the catalogue's announcement of a default choice, and the engine's confirmation
// of the choice a thread request sent.
#pragma once

#include <optional>
#include <span>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::model_defaults {

// The choice an engine answer (a JSON object) names: none unless `model` is a valid model id. Its effort is
// `reasoningEffort` when that is 1 to 32 bytes of ASCII letters, digits, "_" and "-"; another effort is dropped
// and the choice kept.
[[nodiscard]] std::optional<Choice> read_model_choice(Json const& answer);

// The first catalogue entry of the choice's model must announce the choice's effort (a choice without effort
// needs an announced item without a text `reasoningEffort`).
// Errors: default_model_unavailable (the model is not listed), default_reasoning_unavailable.
[[nodiscard]] Result<void> check_default_model_supported(std::span<Json const> catalog, Choice const& choice);

// The engine's answer must run the choice: `read_model_choice` of it gives the same model and both efforts are
// absent or equal. Errors: default_model_mismatch.
[[nodiscard]] Result<void> require_confirmed_model(Choice const& choice, Json const& answer);

}  // namespace zolk::model_defaults

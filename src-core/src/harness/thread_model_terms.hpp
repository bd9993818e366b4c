// The model part of a thread request: whether the engine's own configuration fixes the model, how a model choice
// is written into the request, and the check that the engine's answer runs exactly the choice that was sent.
#pragma once

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::harness {

// True when the engine's configuration, not its packaged defaults, sets `model` or `model_reasoning_effort`: the
// effective `config` of a "config/read" answer (asked with layers) sets one whose `origins` entry is not of type
// "packagedDefaults", or an enabled layer (its `disabledReason` null or missing) of another type sets one in its
// own `config`. A value of null sets nothing.
[[nodiscard]] bool config_sets_model(Json const& config_read_answer);

// Sets `model` in the request parameters and `model_reasoning_effort` inside their `config` (null without an
// effort); a `config` that is not an object becomes one.
void model_config_overrides(model_defaults::Choice const& choice, Json& params);

// The engine's answer must run the choice: the same model and both efforts absent or equal.
// Errors: default_model_mismatch.
[[nodiscard]] Result<void> require_confirmed_model(model_defaults::Choice const& choice, Json const& answer);

}  // namespace zolk::harness

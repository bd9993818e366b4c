// Where a model choice meets the engine's configuration: whether the engine's own configuration (not its packaged
// defaults) already fixes a thread's model or its native subagents' model, in which case the program sends none of
// its own, and how a choice is written into the parameters of "thread/start", "thread/resume" and "turn/start".
#pragma once

#include "foundation/json.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::model_defaults {

// True when a "config/read" answer (asked with layers) fixes `model` or `model_reasoning_effort`: the effective
// `config` sets one to something other than null and its `origins` entry is not of type "packagedDefaults" (a
// missing origin counts as another type), or an enabled layer (its `disabledReason` missing or null) whose type is
// not "packagedDefaults" sets one in its own `config`.
[[nodiscard]] bool config_sets_model(Json const& config_read_answer);

// True when a "config/read" answer (asked with layers) names the native subagents' model or effort: `agents` →
// `default_subagent_model` or `default_subagent_reasoning_effort` of the effective `config`, or of the `config` of
// an enabled layer, is present and not null. Origins are not consulted and a packaged-defaults layer counts.
[[nodiscard]] bool config_sets_subagent_model(Json const& config_read_answer);

// Thread requests: `model` in the parameters and `model_reasoning_effort` inside their `config` (null without an
// effort); a `config` that is not an object becomes one.
void model_config_overrides(Choice const& choice, Json& params);

// Thread requests: the single dotted keys "agents.default_subagent_model" and
// "agents.default_subagent_reasoning_effort" (null without an effort) inside the parameters' `config`, which
// becomes an object when it is not one.
void subagent_model_overrides(Choice const& choice, Json& params);

// Turn requests: `model` and `effort` (null without one) in the parameters.
void turn_model_overrides(Choice const& choice, Json& params);

}  // namespace zolk::model_defaults

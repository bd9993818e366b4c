// The model of a thread's native sub-agents. The engine's own configuration may name it; when it does not,
// the thread's configuration overrides carry the program's choice for the `agent` role, resolved against the
// person's account and the engine's catalogue.
#pragma once

#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::harness {

class Harness;

// Whether a "config/read" answer asked with layers names a sub-agent model or effort: `agents` of the
// effective `config`, or of the `config` of a layer whose `disabledReason` is null or missing, sets
// `default_subagent_model` or `default_subagent_reasoning_effort` to something other than null.
[[nodiscard]] bool config_sets_subagent_default(Json const& answer);

// Sets "agents.default_subagent_model" and "agents.default_subagent_reasoning_effort" (null without effort)
// in the request parameters' `config`, which becomes an object when it is not one.
void apply_subagent_default(model_defaults::Choice const& choice, Json& params);

// Completes the parameters of a "thread/start" or "thread/resume" request for `working_folder` with the
// program's sub-agent model, unless the engine's configuration names one or the account has no known plan.
// `params` changes only on success. Errors: workspace_unavailable (a folder path that is not UTF-8 text),
// those of engine_request and resolve_account_model, model_account_changed.
[[nodiscard]] boost::asio::awaitable<Result<void>> ensure_subagent_default(Harness& harness,
                                                                           std::filesystem::path working_folder,
                                                                           Json& params);

}  // namespace zolk::harness

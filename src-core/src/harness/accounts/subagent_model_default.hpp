// The model of a thread's native sub-agents. The engine's own configuration may name it; when it does not,
// the thread's configuration overrides carry the program's choice for the `agent` role, resolved against the
// person's account and the engine's catalogue.
#pragma once

#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// Completes the parameters of a "thread/start" or "thread/resume" request for `working_folder` with the
// program's sub-agent model, unless the engine's configuration names one or the account has no known plan.
// `params` changes only on success. Errors: workspace_unavailable (a folder path that is not UTF-8 text),
// those of engine_request and resolve_account_model, model_account_changed.
[[nodiscard]] boost::asio::awaitable<Result<void>> ensure_subagent_default(Harness& harness,
                                                                           std::filesystem::path working_folder,
                                                                           Json& params);

}  // namespace zolk::harness

// The check a model choice passes before it is stored: the engine in use must list the requested model and
// announce the requested reasoning effort for it. The check stores nothing; the caller stores the choice after it
// passes, and on a refusal the person's earlier choice stays as it was.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// Checks the `model` (a text) and `effort` (a text, else none) of a request body against the engine's catalogue,
// starting the engine when needed. Callers run it only for a body whose `model` is present and not null.
// Errors: invalid_input (409, generic sentence) when `model` is not a text, before the engine is asked; those of
// harness::list_models, unchanged; default_model_unavailable, default_reasoning_unavailable.
[[nodiscard]] boost::asio::awaitable<Result<void>> check_model_choice(Service& service, Json const& body);

}  // namespace zolk::service

// The model and reasoning effort a turn is sent with. Two per-thread sources decide it, in this order: the model
// role default the thread follows (asked of the model plan again at every turn, and never replaced by a substitute
// while a change of it waits for the engine's confirmation or the account changed in between), then the thread's
// own model choice, fitted to the engine's catalogue. A Claude engine thread without its own choice has the turn
// marked for the adapter to pick the program's model.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// Completes a "turn/start" request (changed in place) with `model`, `effort` and `zolkModel` as the thread's
// model sources say. Holds no lock while it waits for the engine. A role default that changed is stored as the
// thread's `last_applied` and written to the journal before the request uses it.
// Errors: default_model_mismatch (a change of the thread's default is not confirmed yet), those of
// resolve_account_model and engine_request, storage_error (the journal write), model_account_changed.
[[nodiscard]] boost::asio::awaitable<Result<void>> select_turn_model(Harness& harness, std::string thread_id,
                                                                     Json& request);

}  // namespace zolk::harness

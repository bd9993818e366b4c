// The account status: the view of the engine that the rest of the program asks for before it lets work start.
// It is the readiness object completed with the engine's name and announced capabilities, and with a sign-in
// blocker for engines whose sign-in happens outside the program. Beside it, the active Codex account id that
// usage readings are tagged with.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// The readiness object with `engine` and `capabilities` added; for an engine whose sign-in happens outside the
// program (its capabilities' account `login` is "external") and no usable account, the "login_external"
// blocker, whose message is the engine's `loginHint` as it is.
// Errors: those of `read_engine_readiness`, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> engine_account_status(std::shared_ptr<Harness> harness);

// The id of the active Codex account in `accounts.json` of the core state folder, read anew on every call;
// "default" when the file is missing, unreadable or malformed. Never fails; takes no lock.
[[nodiscard]] std::string active_account_id(Harness& harness);

}  // namespace zolk::harness

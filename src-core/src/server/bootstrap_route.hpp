// The interface's start state as the local API answers it. GET "/api/bootstrap" is the interface's first request:
// the one API read the guard lets through without the session cookie, and the answer on which the guard sets that
// cookie (local_guard.hpp). Its body hands the interface this run's CSRF token, which every later write repeats in
// `x-zolk-csrf`. GET "/api/v2/state" answers the same start state without the additions, for a refresh under the
// session.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "server/forward.hpp"

namespace zolk::server {

// The service's bootstrap state with four keys set over it: "csrf" (this run's token), "debug_log" (true),
// "friction" (whether a friction folder is found; the folder itself is not sent) and "voice_feature" (whether
// voice mode is switched on in the core state folder). The state read's error is answered with nothing added.
// Errors: those of the bootstrap state read (storage_error, the store's codes, …), unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> bootstrap_answer(ServerState const& state);

// The service's bootstrap state alone. Errors: those of the bootstrap state read, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> start_state_answer(ServerState const& state);

}  // namespace zolk::server

// Signing the engine's account out and withdrawing a sign-in: the account operations that complete the login
// flow (engine_login.hpp). A logout counts only once the engine, read back, reports no account; a cancel of the
// pending login clears its records only once the engine accepted it; a start request whose outcome is unknown
// is got rid of by ending the engine, so the next use starts a fresh connection without it.
#pragma once

#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// Signs the engine's account out ("account/logout"), reads the account back ("account/read") and, when the engine
// reports none, clears the sign-in flag and answers the account summary of a signed-out engine. Holds no lock
// across its waits and refuses while the engine is busy (a login, a turn, an approval, a subagent, a background
// command or a recovery). Errors: logout_external, account_busy, logout_unconfirmed (an account is still
// reported; the flag stays), and those of connect_engine and engine_request unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> logout_engine_account(std::shared_ptr<Harness> harness);

// Withdraws the pending login `login_id` of the live connection ("account/login/cancel") and answers the engine's
// answer as received; the login's records are cleared once the engine accepted. Holds `login_lock` throughout.
// Errors: stale_login (nothing is sent), and those of engine_request unchanged (the login stays pending).
[[nodiscard]] boost::asio::awaitable<Result<Json>> cancel_engine_login(Harness& harness, std::string login_id);

// Ends the engine when a start request's outcome is unknown on the live connection, and answers
// {"cancelled_unconfirmed_request": true, "runtime_closed": true}. Holds `login_lock` throughout.
// Errors: stale_login (a login is pending, the engine is signed in, or no start is unconfirmed),
// turn_unresolved (an operation of any thread is open); the engine keeps running then.
[[nodiscard]] boost::asio::awaitable<Result<Json>> cancel_uncertain_login(Harness& harness);

}  // namespace zolk::harness

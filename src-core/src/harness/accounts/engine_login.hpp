// Signing the engine's account in by the device-code flow of the app-server protocol: the engine starts a login
// and answers a login id, a verification address on the vendor's sign-in site and a user code; the interface
// shows them, the person's browser opens the page, and the engine's "account/login/completed" notification
// settles the outcome. The records of the login in progress live in the harness's Accounts part (accounts.hpp)
// and in the engine state's pending login; none of them outlives the program or the engine connection.
//
// Lock order: the accounts' login lock, then the dispatch lock, then the plain locks: the operations lock, then the
// login records (foundation/lock_order.hpp).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// Starts a sign-in and answers the engine's answer to "account/login/start" as received (an object with at least
// `loginId`, `verificationUrl` and `userCode`); while a login is pending it answers that login's stored answer and
// sends nothing. `consent` is true only when the person agreed to connect the account. Holds `login_lock` from
// the consent check to its end, so concurrent starts send one request.
// Errors: login_external (the engine signs in by itself; its hint as message), consent_required, login_uncertain
// (an earlier start's outcome is unknown on this connection), invalid_auth_response, stale_connection,
// ceremony_unavailable, stale_login, and those of connect_engine and engine_request (rpc_rejected, uncertain,
// disconnected, …) unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> start_engine_login(std::shared_ptr<Harness> harness,
                                                                      bool consent);

// A copy of the stored answer of the login in progress on the live, ready connection. Takes plain locks only.
// Errors: stale_login (no such login), ceremony_unavailable (the login's answer failed the checks).
[[nodiscard]] Result<Json> pending_login_ceremony(Harness& harness);

// Opens the verification page of the pending login (of `login_id`, when given) in the person's browser. The
// address must be the stored verification address in its normalized form, an https page under "/codex/" on the
// sign-in host. The checks run under the state lock; the opener starts detached after that lock is released,
// so a slow opener never holds up the engine's messages. The outcome is recorded for that login either way.
// Errors: stale_login, invalid_auth_response (nothing is opened), default_browser_unavailable (the opener could
// not be started; the login stays pending).
[[nodiscard]] Result<void> open_login_verification(Harness& harness, std::optional<std::string_view> login_id,
                                                   std::string_view address);

// When the engine's capabilities announce that it signs in and out by itself (`account.login` is "external"):
// the sentence for the person, the `hint_member` text of that `account` object or else `fallback`.
[[nodiscard]] std::optional<std::string> external_account_message(Json const& capabilities,
                                                                  std::string_view hint_member,
                                                                  std::string_view fallback);

}  // namespace zolk::harness

// The routes of the person's engine accounts and of the engine sign-in: the accounts actions, the sign-in start,
// its cancel and its stored answer, the cancel of a sign-in whose start went unconfirmed, the sign-out, and the
// profile edit once the engine is connected. /api/v2/accounts is the person's only (the route table refuses an
// agent after the body contract); the sign-in start, its cancel and the sign-out are refused to an agent by the
// route table as well; the others are open to every caller. Each handler checks its body contract itself too.
//
// A success that changes the account or the sign-in (an accounts action, a sign-in start or cancel, the cancel of
// an unconfirmed start, a sign-out) empties the service's readiness cache before it answers, so the next readiness
// read asks the engine again; a refusal leaves the cache as it was.
#pragma once

#include <array>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/dispatch/api_route.hpp"

namespace zolk::service {

inline constexpr std::array<std::string_view, 7> kAccountsRouteFields{"action", "engine", "id",  "code",
                                                                       "on",     "method", "key"};
inline constexpr std::array<std::string_view, 1> kLoginRouteFields{"consent"};
inline constexpr std::array<std::string_view, 1> kLoginCancelRouteFields{"login_id"};
// /api/v2/login/pending, /api/v2/login/cancel-uncertain and /api/v2/account/logout take only the empty object.

// /api/v2/accounts: handle_accounts_action with the body.
// Errors: invalid_input (400) "Campos fuera del contrato."; those of handle_accounts_action, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> accounts_route(RouteRequest const& request);

// /api/v2/login: harness::start_engine_login, with consent only when `consent` is the JSON true.
// Errors: invalid_input (400) "Campos fuera del contrato."; those of start_engine_login (login_external,
// consent_required (409), login_uncertain, invalid_auth_response, …), unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> login_route(RouteRequest const& request);

// /api/v2/login/cancel: harness::cancel_engine_login with the text `login_id`.
// Errors: invalid_input (400) "Campos fuera del contrato.", "Falta un campo válido."; those of
// cancel_engine_login (stale_login, …), unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> login_cancel_route(RouteRequest const& request);

// /api/v2/login/pending: the stored answer of the sign-in in progress (harness::pending_login_ceremony).
// Errors: invalid_input (400) "Campos fuera del contrato."; stale_login, ceremony_unavailable.
[[nodiscard]] boost::asio::awaitable<Result<Json>> login_pending_route(RouteRequest const& request);

// /api/v2/login/cancel-uncertain: harness::cancel_uncertain_login.
// Errors: invalid_input (400) "Campos fuera del contrato."; stale_login, turn_unresolved, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> login_cancel_uncertain_route(RouteRequest const& request);

// /api/v2/account/logout: harness::logout_engine_account.
// Errors: invalid_input (400) "Campos fuera del contrato."; logout_external, account_busy, logout_unconfirmed and
// the engine's, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> account_logout_route(RouteRequest const& request);

// /api/v2/profile: only while the engine reads as "connected", the profile edit of the body
// (app_store::check_welcome_stage) with the memory's initialisation added to its answer. The body is checked by
// the edit, never here.
// Errors: auth_required (409) "Conecta tu cuenta propia antes de enviar." in any other engine state, before the
// body is looked at; those of check_welcome_stage, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> profile_route(RouteRequest const& request);

}  // namespace zolk::service

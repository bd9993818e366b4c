// The routes with which the interface chooses the engine and sets the default models: /api/v2/engine (the
// adapters' installs, the Claude sign-in, the auxiliary model, the engine switch) and /api/v2/models (a role's
// default model on the engine in use). Both are the person's only; the route table refuses an agent after the body
// contract below. Each handler checks the contract again, so it refuses a bad body the same way when called alone.
#pragma once

#include <array>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/dispatch/api_route.hpp"
#include "service/engine/engine_switch.hpp"

namespace zolk::service {

inline constexpr std::array<std::string_view, 5> kEngineRouteFields{"engine", "auxiliary_model", "action", "code",
                                                                     "wait"};
inline constexpr std::array<std::string_view, 3> kModelsRouteFields{"role", "model", "effort"};

// /api/v2/engine. The first rule that holds decides: `action` "claude_install", "antigravity_install",
// "claude_login", "claude_login_code" (with the text `code`), "claude_login_cancel" or "claude_login_reopen" runs
// that operation; else a text `auxiliary_model` is stored; else the text `engine` is switched to, waiting for it to
// be ready only when `wait` is the JSON true. An `action` of another value or type falls through.
// Errors: invalid_input (400) "Campos fuera del contrato.", "Falta un campo válido." (no text `code` for the code
// action, no text `engine` for a switch); those of the operation called, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> engine_route(RouteRequest const& request);
// The same with the switch's settings given (its wait and program resolution).
[[nodiscard]] boost::asio::awaitable<Result<Json>> engine_route_with(RouteRequest const& request,
                                                                     EngineSwitchSettings const& settings);

// /api/v2/models. A `model` that is present and not null is first checked against the engine's catalogue; then
// the text `role` is required and the role's default for the engine in use is stored (a null or absent `model`
// clears it). Answers {choice, engine, role}.
// Errors: invalid_input (400) "Campos fuera del contrato.", "Falta un campo válido." (no text `role`); those of
// check_model_choice (nothing is stored then) and of chat_models::set_role_default, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> models_route(RouteRequest const& request);

}  // namespace zolk::service

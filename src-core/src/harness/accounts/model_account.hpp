// Keeping model choices in step with the engine's signed-in account: the account's plan tier is noted in the
// model plan file when it counts as paid (the default models depend on it), and a model resolved for one
// account on one engine connection is checked again before it is applied, so that a change of account or a
// reconnection in between is reported instead of silently applying a choice made for another account.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "model_defaults/account_plan.hpp"

namespace zolk::harness {

class Harness;

struct PlanReading {
    std::optional<model_defaults::AccountPlan> tier;  // none: no account, or a plan the default table does not know
    std::optional<bool> premium;                   // none with no tier; else whether the plan was noted

    bool operator==(PlanReading const&) const = default;
};

// The `account` of the engine's "account/read" answer, asked without a token refresh; null when absent.
// Errors: those of engine_request.
[[nodiscard]] boost::asio::awaitable<Result<Json>> read_engine_account(Harness& harness);

// Starts the engine when needed, reads the account and notes its plan when it counts as paid.
// Errors: those of connect_engine and engine_request, unchanged. A failed write of the plan is not reported.
[[nodiscard]] boost::asio::awaitable<Result<PlanReading>> refresh_account_plan(std::shared_ptr<Harness> harness);

// Notes the plan of an account the caller already read, when it counts as paid. True only when a different
// plan was recorded for the engine before and the new one replaced it.
bool note_account_plan(Harness& harness, Json const& account, model_defaults::AccountPlan tier);

// Reads the account again and compares it, and the live connection, with those a model was resolved for.
// Errors: those of engine_request; model_account_changed (another connection, or another account: type,
// e-mail, plan type or plan differ, a sign-out included).
[[nodiscard]] boost::asio::awaitable<Result<void>> check_model_account(Harness& harness,
                                                                       std::string account_fingerprint,
                                                                       engine_state::ConnectionId generation);

}  // namespace zolk::harness

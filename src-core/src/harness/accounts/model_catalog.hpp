// The engine's model catalogue, read page by page with "model/list". Two readings: an open listing that takes
// whatever the engine lists and never fails on a short or odd catalogue, and an account-bound check that
// reads the signed-in account, lists hidden models too, resolves the model a role will use for that account
// and binds the result to the account and the engine connection, so that a change of either before the
// choice is applied can be noticed (`check_model_account`).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::harness {

class Harness;

// Entries asked per "model/list" page, and pages followed per listing.
inline constexpr std::size_t kModelPageLimit = 100;
inline constexpr std::size_t kMaxModelPages = 20;

// A role's model resolved for one account on one engine connection.
struct ModelBinding {
    model_defaults::Choice choice;
    std::string account_fingerprint;         // `model_defaults::account_fingerprint` of the account the check read
    engine_state::ConnectionId generation;  // the connection when the check began

    bool operator==(ModelBinding const&) const = default;
};

// Starts the engine when needed, then lists its visible models (`fetch_model_catalog`).
// Errors: those of connect_engine and engine_request, unchanged.
[[nodiscard]] boost::asio::awaitable<Result<std::vector<Json>>> list_models(std::shared_ptr<Harness> harness);

// The visible models of the live engine, pages one after the other, superseded versions dropped. A page
// without a `data` array adds nothing, a repeated cursor ends the listing, and no page past the 20th is asked.
// Errors: those of engine_request (disconnected when no engine runs).
[[nodiscard]] boost::asio::awaitable<Result<std::vector<Json>>> fetch_model_catalog(Harness& harness);

// Reads the signed-in account, notes a paid plan, lists every model (hidden ones too) and resolves the role's
// model for the account's plan, checked against the catalogue. Nothing, without listing, when the account has
// no known plan tier (or there is no account).
// Errors: those of engine_request; model_catalog_invalid (a page without a `data` array),
// model_catalog_incomplete (a repeated cursor, or a cursor after the 20th page), default_model_unavailable,
// default_reasoning_unavailable.
[[nodiscard]] boost::asio::awaitable<Result<std::optional<ModelBinding>>> resolve_account_model(
    Harness& harness, model_defaults::Role role);

}  // namespace zolk::harness

// The model-choice rules the harness applies to the engine's catalogue: reading a model from an engine answer,
// dropping catalogue entries that a newer version of their family supersedes, resolving the model a role uses
// under an account's plan, checking that the catalogue lists a choice with its effort, the person's stored
// role default, and the fingerprint that identifies a signed-in account. All pure except `read_role_default`,
// which reads the model settings file.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "model_defaults/model_choice.hpp"
#include "model_defaults/plan_tier.hpp"

namespace zolk::harness {

// The model choice an engine answer names: nothing unless `model` is a valid model id (1 to 100 bytes of ASCII
// letters, digits, "-", ".", "/", ":", "_"). Its effort is `reasoningEffort` when that is 1 to 32 bytes of
// ASCII letters, digits, "_" and "-"; another effort is dropped and the choice kept.
[[nodiscard]] std::optional<model_defaults::Choice> read_model_choice(Json const& answer);

// The entries that no entry of the same model family with a newer version supersedes, in catalogue order.
// Entries without a text `model`, and entries of equal versions, all stay.
[[nodiscard]] std::vector<Json> drop_superseded_models(std::vector<Json> entries);

// The choice a role uses. A stored choice is fitted to the catalogue (the listed model, else the newest of
// its family) and otherwise sent as stored. Without one: the plan's built-in default for the role checked
// against the catalogue, then for `principal` the plan's `agent` default, then the catalogue's own default,
// and last the built-in default unchecked.
[[nodiscard]] model_defaults::Choice resolve_role_model(std::optional<model_defaults::Choice> const& stored,
                                                        model_defaults::PlanTier tier, model_defaults::Role role,
                                                        std::span<Json const> catalog);

// The first catalogue entry of the choice's model must announce the choice's effort (a choice without effort
// needs an announced item without a text `reasoningEffort`).
// Errors: default_model_unavailable (the model is not listed), default_reasoning_unavailable.
[[nodiscard]] Result<void> check_default_model_supported(std::span<Json const> catalog,
                                                         model_defaults::Choice const& choice);

// The person's default for the role on this engine: `defaults` / engine / role of the model settings file
// under `root`; nothing when the file, a key or a valid choice is missing.
[[nodiscard]] std::optional<model_defaults::Choice> read_role_default(std::filesystem::path const& root,
                                                                     std::string_view engine,
                                                                     model_defaults::Role role);

// The identity of a signed-in account: the SHA-256 digest, 64 lower-case hexadecimal digits, of the compact
// JSON array [type, email, planType, plan] of the account object, absent members as null. A missing account
// (null) has a fingerprint too, so a sign-out reads as a change of account.
[[nodiscard]] std::string parse_account_read(Json const& account);

}  // namespace zolk::harness

// Which listed model stands for a wanted one, and which reasoning effort goes with it, decided from the engine's
// model catalogue alone (the `data` entries of "model/list", as sent or filtered by `drop_superseded_models`).
// Everything here is pure and never fails: malformed entries are skipped (no text `model`: never matched; no
// `supportedReasoningEfforts` array: an empty list), and an empty catalogue resolves nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json.hpp"
#include "model_defaults/account_plan.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::model_family {

// Copies of the entries that no entry of the same family with a newer version supersedes, in catalogue order.
// Entries without a text `model`, and entries of equal versions (a dated snapshot beside the plain id), all stay.
[[nodiscard]] std::vector<Json> drop_superseded_models(std::span<Json const> entries);

// The listed id that stands for the wanted one: itself when some entry lists it byte for byte, else the newest
// entry of its family (the earlier one among equal versions), whether newer or older than the wanted version;
// none when no entry is of the family.
[[nodiscard]] std::optional<std::string> match_catalog_model(std::string_view wanted, std::span<Json const> catalog);

// The choice to send: unchanged when its model is listed as asked (the asked effort stands, announced or not);
// a family substitute with the effort fitted to what the substitute announces (the asked one when announced, else
// the first of a list whose items are all named, else none); none when nothing stands for the model.
[[nodiscard]] std::optional<model_defaults::Choice> resolve_model_choice(model_defaults::Choice const& choice,
                                                                         std::span<Json const> catalog);

// The catalogue's own default: the first entry whose `isDefault` is true (none when its `model` is not a text),
// with its `defaultReasoningEffort` when announced, else the first of an all-named list, else no effort.
[[nodiscard]] std::optional<model_defaults::Choice> catalog_default_choice(std::span<Json const> catalog);

// A built-in choice resolved with `resolve_model_choice`; it loses its effort when its model announces only
// unnamed efforts. An unannounced named effort survives when the model is listed as asked.
[[nodiscard]] std::optional<model_defaults::Choice> check_builtin_choice(model_defaults::Choice const& choice,
                                                                         std::span<Json const> catalog);

// The choice a role uses, through these fallbacks in order: a stored choice resolved (or, when nothing stands for
// it, sent as stored); the plan's built-in choice for the role checked against the catalogue; for `principal`, the
// plan's `agent` choice checked likewise; the catalogue's default; the plan's built-in choice for the role,
// unresolved. Under the Antigravity plan a checked built-in choice must use an effort its model announces.
[[nodiscard]] model_defaults::Choice resolve_role_model(std::optional<model_defaults::Choice> const& stored,
                                                        model_defaults::AccountPlan plan, model_defaults::Role role,
                                                        std::span<Json const> catalog);

// The plan's built-in choice of `slot` (the routine dispatch asks for 2 or 3) resolved against the catalogue, with
// its effort fitted to the resolved model's non-empty announced list even when the model was listed as asked;
// none when nothing stands for the model.
[[nodiscard]] std::optional<model_defaults::Choice> resolve_plan_default(model_defaults::AccountPlan plan,
                                                                         std::size_t slot,
                                                                         std::span<Json const> catalog);

}  // namespace zolk::model_family

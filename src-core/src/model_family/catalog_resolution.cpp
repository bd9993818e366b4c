#include "model_family/catalog_resolution.hpp"

#include <algorithm>
#include <cstdint>

#include "model_defaults/catalog_entries.hpp"
#include "model_defaults/default_models.hpp"
#include "model_family/model_family.hpp"

namespace zolk::model_family {

using model_defaults::AccountPlan;
using model_defaults::catalog_entry_model;
using model_defaults::catalog_entry_of;
using model_defaults::Choice;
using model_defaults::EffortList;
using model_defaults::Role;
using model_defaults::supported_efforts;

namespace {

// The wanted effort when the list holds it, else the first item of a non-empty list whose items are all named,
// else none.
std::optional<std::string> fit_effort(std::optional<std::string> const& wanted, EffortList const& list)
{
    if (model_defaults::contains_effort(list, wanted))
        return wanted;
    if (!list.empty() && model_defaults::all_efforts_named(list))
        return list.front();
    return std::nullopt;
}

// Antigravity models refuse an effort they do not announce, so there a built-in effort must be announced.
bool plan_accepts(AccountPlan plan, Choice const& choice, std::span<Json const> catalog)
{
    if (plan != AccountPlan::antigravity)
        return true;
    Json const* entry = catalog_entry_of(catalog, choice.model);
    if (!entry)
        return true;
    auto const list = supported_efforts(entry);
    return list.empty() || model_defaults::contains_effort(list, choice.effort);
}

std::optional<Choice> checked_builtin(AccountPlan plan, std::size_t slot, std::span<Json const> catalog)
{
    auto checked = check_builtin_choice(model_defaults::default_model_for_plan(plan, slot), catalog);
    if (checked && plan_accepts(plan, *checked, catalog))
        return checked;
    return std::nullopt;
}

bool is_default_entry(Json const& entry)
{
    Json const& flag = json_member(entry, "isDefault");
    return flag.is_boolean() && flag.get<bool>();
}

}  // namespace

std::vector<Json> drop_superseded_models(std::span<Json const> entries)
{
    std::vector<std::optional<ModelFamily>> families;
    families.reserve(entries.size());
    for (auto const& entry : entries) {
        auto const model = catalog_entry_model(entry);
        families.push_back(model ? std::optional(parse_model_family(*model)) : std::nullopt);
    }
    std::vector<Json> kept;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        bool const superseded = families[i] && std::ranges::any_of(families, [&](auto const& other) {
                                    return other && other->name == families[i]->name
                                        && compare_model_versions(other->versions, families[i]->versions) > 0;
                                });
        if (!superseded)
            kept.push_back(entries[i]);
    }
    return kept;
}

std::optional<std::string> match_catalog_model(std::string_view wanted, std::span<Json const> catalog)
{
    if (catalog_entry_of(catalog, wanted))
        return std::string(wanted);
    std::string const family = parse_model_family(wanted).name;
    std::optional<std::string_view> best;
    std::vector<std::uint32_t> best_versions;
    for (auto const& entry : catalog) {
        auto const model = catalog_entry_model(entry);
        if (!model)
            continue;
        auto parsed = parse_model_family(*model);
        if (parsed.name != family)
            continue;
        if (!best || compare_model_versions(parsed.versions, best_versions) > 0) {
            best = model;
            best_versions = std::move(parsed.versions);
        }
    }
    if (!best)
        return std::nullopt;
    return std::string(*best);
}

std::optional<Choice> resolve_model_choice(Choice const& choice, std::span<Json const> catalog)
{
    auto match = match_catalog_model(choice.model, catalog);
    if (!match)
        return std::nullopt;
    if (*match == choice.model)
        return choice;
    auto const list = supported_efforts(catalog_entry_of(catalog, *match));
    return Choice{std::move(*match), fit_effort(choice.effort, list)};
}

std::optional<Choice> catalog_default_choice(std::span<Json const> catalog)
{
    auto const it = std::ranges::find_if(catalog, is_default_entry);
    if (it == catalog.end())
        return std::nullopt;
    auto const model = catalog_entry_model(*it);
    if (!model)
        return std::nullopt;
    auto const list = supported_efforts(catalog_entry_of(catalog, *model));
    // An absent default effort never matches an unnamed item: the default is named or there is none.
    auto const wanted = json_string_member(*it, "defaultReasoningEffort");
    std::optional<std::string> effort;
    if (wanted && model_defaults::contains_effort(list, wanted))
        effort = wanted;
    else if (!list.empty() && model_defaults::all_efforts_named(list))
        effort = list.front();
    return Choice{std::string(*model), std::move(effort)};
}

std::optional<Choice> check_builtin_choice(Choice const& choice, std::span<Json const> catalog)
{
    auto resolved = resolve_model_choice(choice, catalog);
    if (!resolved)
        return std::nullopt;
    auto const list = supported_efforts(catalog_entry_of(catalog, resolved->model));
    if (!list.empty() && std::ranges::none_of(list, [](auto const& item) { return item.has_value(); }))
        resolved->effort.reset();
    return resolved;
}

Choice resolve_role_model(std::optional<Choice> const& stored, AccountPlan plan, Role role,
                          std::span<Json const> catalog)
{
    // The person's stored choice is never replaced by a default: a model the catalogue does not know is sent as
    // stored, and the engine's confirmation then decides.
    if (stored)
        return resolve_model_choice(*stored, catalog).value_or(*stored);
    std::size_t const slot = role == Role::principal ? model_defaults::kPrincipalSlot : model_defaults::kAgentSlot;
    if (auto checked = checked_builtin(plan, slot, catalog))
        return std::move(*checked);
    if (role == Role::principal) {
        if (auto checked = checked_builtin(plan, model_defaults::kAgentSlot, catalog))
            return std::move(*checked);
    }
    if (auto fallback = catalog_default_choice(catalog))
        return std::move(*fallback);
    return model_defaults::default_model_for_plan(plan, slot);
}

std::optional<Choice> resolve_plan_default(AccountPlan plan, std::size_t slot, std::span<Json const> catalog)
{
    auto resolved = resolve_model_choice(model_defaults::default_model_for_plan(plan, slot), catalog);
    if (!resolved)
        return std::nullopt;
    auto const list = supported_efforts(catalog_entry_of(catalog, resolved->model));
    if (list.empty())
        return resolved;
    resolved->effort = fit_effort(resolved->effort, list);
    return resolved;
}

}  // namespace zolk::model_family

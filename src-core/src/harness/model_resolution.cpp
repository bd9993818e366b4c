#include "harness/model_resolution.hpp"

#include <algorithm>
#include <cstdint>

#include "chat_models/model_settings.hpp"
#include "foundation/sha256.hpp"
#include "harness/model_family.hpp"
#include "model_defaults/default_models.hpp"

namespace zolk::harness {

using model_defaults::Choice;
using model_defaults::PlanTier;
using model_defaults::Role;

namespace {

constexpr std::size_t kMaxAnswerEffortBytes = 32;

// Each item names an announced effort, or is unnamed when the element has no text `reasoningEffort`.
using EffortList = std::vector<std::optional<std::string>>;

// Part by part, a missing part read as 0: negative when `a` is older, positive when newer.
int compare_versions(std::vector<std::uint32_t> const& a, std::vector<std::uint32_t> const& b)
{
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        std::uint32_t const x = i < a.size() ? a[i] : 0;
        std::uint32_t const y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<std::string> entry_model(Json const& entry) { return json_string_member(entry, "model"); }

// The entry of a model id: the first one, in catalogue order, that lists it.
Json const* entry_of(std::span<Json const> catalog, std::string_view model)
{
    for (auto const& entry : catalog) {
        if (entry_model(entry) == model)
            return &entry;
    }
    return nullptr;
}

EffortList efforts_of(Json const* entry)
{
    if (!entry || !entry->is_object())
        return {};
    auto const it = entry->find("supportedReasoningEfforts");
    if (it == entry->end() || !it->is_array())
        return {};
    std::vector<Json> const elements(it->begin(), it->end());
    return model_defaults::collect_reasoning_efforts(elements);
}

// An absent effort is contained when some item is unnamed.
bool contains_effort(EffortList const& list, std::optional<std::string> const& effort)
{
    return std::ranges::find(list, effort) != list.end();
}

bool all_named(EffortList const& list)
{
    return std::ranges::all_of(list, [](auto const& item) { return item.has_value(); });
}

// The wanted effort when announced, else the first of a list whose items are all named, else none.
std::optional<std::string> fit_effort(std::optional<std::string> const& wanted, EffortList const& list)
{
    if (contains_effort(list, wanted))
        return wanted;
    if (!list.empty() && all_named(list))
        return list.front();
    return std::nullopt;
}

// The listed id that stands for the wanted one: itself when listed, else the newest entry of its family (the
// earlier one among equal versions).
std::optional<std::string> match_catalog_model(std::string_view wanted, std::span<Json const> catalog)
{
    if (entry_of(catalog, wanted))
        return std::string(wanted);
    std::string const family = parse_model_family(wanted).name;
    std::optional<std::string> best;
    std::vector<std::uint32_t> best_versions;
    for (auto const& entry : catalog) {
        auto model = entry_model(entry);
        if (!model)
            continue;
        auto parsed = parse_model_family(*model);
        if (parsed.name != family)
            continue;
        if (!best || compare_versions(parsed.versions, best_versions) > 0) {
            best = std::move(model);
            best_versions = std::move(parsed.versions);
        }
    }
    return best;
}

// A choice as the catalogue can take it: unchanged when its model is listed as asked; a family substitute with
// the effort fitted to what the substitute announces; nothing when the catalogue has no such family.
std::optional<Choice> resolve_model_choice(Choice const& choice, std::span<Json const> catalog)
{
    auto match = match_catalog_model(choice.model, catalog);
    if (!match)
        return std::nullopt;
    if (*match == choice.model)
        return choice;
    auto const list = efforts_of(entry_of(catalog, *match));
    return Choice{std::move(*match), fit_effort(choice.effort, list)};
}

// The model the engine marks as its default, with its default effort when announced.
std::optional<Choice> catalog_default_choice(std::span<Json const> catalog)
{
    auto const it = std::ranges::find_if(catalog, [](Json const& entry) {
        return entry.is_object() && entry.contains("isDefault") && entry["isDefault"].is_boolean()
               && entry["isDefault"].get<bool>();
    });
    if (it == catalog.end())
        return std::nullopt;
    auto model = entry_model(*it);
    if (!model)
        return std::nullopt;
    auto const list = efforts_of(entry_of(catalog, *model));
    auto const wanted = json_string_member(*it, "defaultReasoningEffort");
    std::optional<std::string> effort;
    if (wanted && contains_effort(list, wanted))
        effort = wanted;
    else if (!list.empty() && all_named(list))
        effort = list.front();
    return Choice{std::move(*model), std::move(effort)};
}

std::optional<Choice> check_builtin_choice(Choice const& choice, std::span<Json const> catalog)
{
    auto resolved = resolve_model_choice(choice, catalog);
    if (!resolved)
        return std::nullopt;
    auto const list = efforts_of(entry_of(catalog, resolved->model));
    if (!list.empty() && std::ranges::none_of(list, [](auto const& item) { return item.has_value(); }))
        resolved->effort.reset();
    return resolved;
}

// Antigravity models refuse an effort they do not announce, so there a built-in effort must be announced.
bool plan_accepts(PlanTier tier, Choice const& choice, std::span<Json const> catalog)
{
    if (tier != PlanTier::antigravity)
        return true;
    Json const* entry = entry_of(catalog, choice.model);
    if (!entry)
        return true;
    auto const list = efforts_of(entry);
    return list.empty() || contains_effort(list, choice.effort);
}

std::optional<Choice> checked_builtin(PlanTier tier, std::size_t slot, std::span<Json const> catalog)
{
    auto checked = check_builtin_choice(model_defaults::default_model_for_plan(tier, slot), catalog);
    if (checked && plan_accepts(tier, *checked, catalog))
        return checked;
    return std::nullopt;
}

bool is_answer_effort(std::string_view effort)
{
    return !effort.empty() && effort.size() <= kMaxAnswerEffortBytes
           && std::ranges::all_of(effort, [](char c) {
                  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                         || c == '-';
              });
}

CoreError default_reasoning_unavailable()
{
    return core_error("default_reasoning_unavailable",
                      "El motor no anuncia el razonamiento solicitado para el modelo predeterminado.", 409);
}

}  // namespace

std::optional<Choice> read_model_choice(Json const& answer)
{
    auto model = json_string_member(answer, "model");
    if (!model || !chat_models::is_valid_model_id(*model))
        return std::nullopt;
    Choice choice{std::move(*model), std::nullopt};
    if (auto effort = json_string_member(answer, "reasoningEffort"); effort && is_answer_effort(*effort))
        choice.effort = std::move(effort);
    return choice;
}

std::vector<Json> drop_superseded_models(std::vector<Json> entries)
{
    std::vector<std::optional<ModelFamily>> families;
    families.reserve(entries.size());
    for (auto const& entry : entries) {
        auto const model = entry_model(entry);
        families.push_back(model ? std::optional(parse_model_family(*model)) : std::nullopt);
    }
    std::vector<Json> kept;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        bool const superseded = families[i] && std::ranges::any_of(families, [&](auto const& other) {
            return other && other->name == families[i]->name
                   && compare_versions(other->versions, families[i]->versions) > 0;
        });
        if (!superseded)
            kept.push_back(std::move(entries[i]));
    }
    return kept;
}

Choice resolve_role_model(std::optional<Choice> const& stored, PlanTier tier, Role role,
                          std::span<Json const> catalog)
{
    if (stored)
        return resolve_model_choice(*stored, catalog).value_or(*stored);
    std::size_t const slot = role == Role::principal ? model_defaults::kPrincipalSlot : model_defaults::kAgentSlot;
    if (auto checked = checked_builtin(tier, slot, catalog))
        return std::move(*checked);
    if (role == Role::principal) {
        if (auto checked = checked_builtin(tier, model_defaults::kAgentSlot, catalog))
            return std::move(*checked);
    }
    if (auto fallback = catalog_default_choice(catalog))
        return std::move(*fallback);
    return model_defaults::default_model_for_plan(tier, slot);
}

Result<void> check_default_model_supported(std::span<Json const> catalog, Choice const& choice)
{
    Json const* entry = entry_of(catalog, choice.model);
    if (!entry) {
        return std::unexpected(core_error_with_message(
            "default_model_unavailable",
            "El catálogo del motor de Zolk no incluye " + choice.model
                + ". Esto no confirma una restricción de tu cuenta; comprueba la versión del motor y su catálogo. "
                  "Zolk conserva el modelo elegido y no lo sustituirá.",
            409));
    }
    if (!contains_effort(efforts_of(entry), choice.effort))
        return std::unexpected(default_reasoning_unavailable());
    return {};
}

std::optional<Choice> read_role_default(std::filesystem::path const& root, std::string_view engine, Role role)
{
    Json const settings = chat_models::read_model_settings(root);
    Json const* value = &settings;
    for (std::string_view key : {std::string_view("defaults"), engine, model_defaults::role_name(role)}) {
        if (!value->is_object())
            return std::nullopt;
        auto const it = value->find(key);
        if (it == value->end())
            return std::nullopt;
        value = &*it;
    }
    return chat_models::parse_model_choice(*value);
}

std::string parse_account_read(Json const& account)
{
    Json identity = Json::array();
    for (char const* key : {"type", "email", "planType", "plan"})
        identity.push_back(account.is_object() && account.contains(key) ? account[key] : Json(nullptr));
    return sha256_hex(compact_json(identity));
}

}  // namespace zolk::harness

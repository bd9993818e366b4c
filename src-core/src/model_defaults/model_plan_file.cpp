#include "model_defaults/model_plan_file.hpp"

#include <optional>
#include <string>

#include "foundation/state_file.hpp"
#include "foundation/json_state_file.hpp"

namespace zolk::model_defaults {

namespace fs = std::filesystem;

namespace {

fs::path core_state_folder(fs::path const& root) { return root / ".zolk-runtime" / "core"; }

fs::path model_plan_path(fs::path const& root) { return core_state_folder(root) / "model-plan.json"; }

// The plan an engine's member records, when its `plan` names one.
std::optional<AccountPlan> recorded_plan(Json const& member)
{
    if (!member.is_object())
        return std::nullopt;
    auto const plan = json_string_member(member, "plan");
    return plan ? account_plan_from_stored_name(*plan) : std::nullopt;
}

Json name_or_null(std::optional<AccountPlan> plan, std::string_view (*name)(AccountPlan))
{
    return plan ? Json(std::string(name(*plan))) : Json(nullptr);
}

}  // namespace

Json read_model_plan(fs::path const& root, std::string_view engine)
{
    auto const plan = read_json_object_file(model_plan_path(root));
    if (!plan)
        return nullptr;
    auto const it = plan->find(engine);
    if (it == plan->end() || !it->is_object())
        return nullptr;
    return *it;
}

bool record_account_plan(fs::path const& root, std::string_view engine, AccountPlan plan, std::int64_t now_ms)
{
    if (!create_private_dirs(core_state_folder(root)))
        return false;
    fs::path const file = model_plan_path(root);
    // Without the lock another writer's change could be lost, and without a readable file a corrupt one
    // would be overwritten; either way nothing is written and the next sighting of the account retries.
    auto lock = StateFileLock::acquire(file);
    if (!lock)
        return false;
    auto plans = take_json_object_for_rewrite(file);
    if (!plans)
        return false;

    std::string const engine_key(engine);
    std::optional<AccountPlan> previous;
    if (auto const it = plans->find(engine_key); it != plans->end()) {
        previous = recorded_plan(*it);
        if (previous == plan)
            return false;
    }

    Json member = Json::object();
    member["plan"] = std::string(stored_name(plan));
    member["name"] = std::string(display_name(plan));
    member["since_ms"] = now_ms;
    member["previous"] = name_or_null(previous, stored_name);
    member["previous_name"] = name_or_null(previous, display_name);
    (*plans)[engine_key] = std::move(member);

    (void)write_file_atomically(file, compact_json(*plans), TempName::StemUuid);
    return previous.has_value();
}

}  // namespace zolk::model_defaults

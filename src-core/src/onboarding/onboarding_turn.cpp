#include "onboarding/onboarding_turn.hpp"

#include "onboarding/intro_model_registry.hpp"
#include "onboarding/onboarding_host.hpp"
#include "onboarding/onboarding_operations.hpp"

namespace zolk::onboarding {

// FIXME: the introduction keeps no row with its phase and turn text yet, so no turn gets introduction text.
std::string onboarding_turn_instructions(app_store::AppStore& /*store*/, std::string_view /*operation_id*/)
{
    return std::string();
}

std::optional<model_defaults::Choice> onboarding_turn_model_choice(app_store::AppStore& store,
                                                                   std::string_view operation_id)
{
    if (auto choice = intro_model_registry().find(operation_id))
        return choice;
    auto const host = active_host_for_operation(store, operation_id);
    if (!host || !host->model || host->model->empty())
        return std::nullopt;
    return model_defaults::Choice{.model = *host->model, .effort = host->effort};
}

}  // namespace zolk::onboarding

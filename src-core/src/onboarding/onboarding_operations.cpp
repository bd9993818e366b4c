#include "onboarding/onboarding_operations.hpp"

namespace zolk::onboarding {

std::optional<OnboardingHost> active_host_for_operation(app_store::AppStore& store, std::string_view operation_id)
{
    auto host = load_onboarding_host(store);
    if (!host || !*host)
        return std::nullopt;
    bool const active = (*host)->state == "starting" || (*host)->state == "running";
    if (!active || (*host)->operation_id != operation_id)
        return std::nullopt;
    return std::move(**host);
}

}  // namespace zolk::onboarding

#include "onboarding/intro_model_registry.hpp"

namespace zolk::onboarding {

void IntroModelRegistry::put(std::string operation_id, model_defaults::Choice choice)
{
    m_entries.lock()->insert_or_assign(std::move(operation_id), std::move(choice));
}

void IntroModelRegistry::remove(std::string_view operation_id)
{
    auto entries = m_entries.lock();
    if (auto const it = entries->find(operation_id); it != entries->end())
        entries->erase(it);
}

std::optional<model_defaults::Choice> IntroModelRegistry::find(std::string_view operation_id)
{
    auto entries = m_entries.lock();
    auto const it = entries->find(operation_id);
    if (it == entries->end())
        return std::nullopt;
    return it->second;
}

IntroModelRegistry& intro_model_registry()
{
    static IntroModelRegistry registry;
    return registry;
}

}  // namespace zolk::onboarding

#include "service/views/assistant_identity.hpp"

#include <string>

#include "app_store/profile.hpp"
#include "notices/whats_new.hpp"
#include "onboarding_profile/onboarding_profile.hpp"
#include "service/service.hpp"
#include "service/startup_hooks.hpp"

namespace zolk::service {

Json read_assistant_identity(Service& service)
{
    auto personalization = app_store::read_personalization(service.store());
    Json const profile = personalization ? std::move(*personalization) : Json::object();
    std::string const version = installed_version(service);
    Json const& completed_member = json_member(profile, "completed");
    bool const completed = completed_member.is_boolean() && completed_member.get<bool>();
    auto const name = json_text_member(profile, "name").value_or(onboarding_profile::kDefaultAssistantName);
    auto const color = json_text_member(profile, "orb_color").value_or(onboarding_profile::kDefaultOrbColor);
    // FIXME: when notes are shown, the diagnostics status joins them until its notice was seen; it comes with the
    // diagnostics settings, and no notes are shown before then.
    return notices::whats_new_record(service.root() / ".zolk-runtime" / "core", version, completed, name, color);
}

}  // namespace zolk::service

#include "saved_logins/agent_access_note.hpp"

#include "app_store/profile.hpp"
#include "foundation/json.hpp"
#include "resources/saved_logins.hpp"

namespace zolk::saved_logins {

Result<std::optional<std::string>> agent_access_note(app_store::AppStore& store)
{
    ZOLK_TRY_ASSIGN(Json const personalization, app_store::read_personalization(store));
    auto const& access = json_member(personalization, "agent_access");
    if (access.is_boolean() && !access.get<bool>())
        return std::string(resources::saved_logins_agent_access_note_txt());
    return std::nullopt;
}

}  // namespace zolk::saved_logins

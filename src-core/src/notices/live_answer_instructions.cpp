#include "notices/live_answer_instructions.hpp"

#include "app_store/profile.hpp"
#include "foundation/json.hpp"
#include "resources/notices.hpp"

namespace zolk::notices {

Result<std::optional<std::string>> live_answer_instructions(app_store::AppStore& store, std::string_view chat_id,
                                                            std::string_view /*operation_id*/)
{
    ZOLK_TRY_ASSIGN(Json const identity, app_store::ensure_profile_identity(store));
    if (json_string_member(identity, "principal_chat_id") != chat_id)
        return std::nullopt;
    ZOLK_TRY_ASSIGN(Json const personalization, app_store::read_personalization(store));
    auto const& on = json_member(personalization, "live_answer");
    if (!on.is_boolean() || !on.get<bool>())
        return std::nullopt;
    // FIXME: a turn opened by a notice or by one of the agent's routines also gets the live answer's current
    // version (and a routine's turn the routine text) once notices and routine runs are recorded per operation;
    // until then every turn is one the person opened, which the base text alone serves.
    return std::string(resources::notices_live_answer_base_txt());
}

}  // namespace zolk::notices

#include "execution_policy/execution_policy_overrides.hpp"

namespace zolk::execution_policy {

Json execution_policy_overrides(Json const& config)
{
    Json out = config.is_object() ? config : Json::object();
    out["web_search"] = "live";
    for (char const* key :
         {"features.apps", "features.plugins", "agents.enabled", "features.multi_agent", "features.multi_agent_v2"})
        out[key] = false;
    // Older agent switches the engine must not receive.
    for (char const* key :
         {"features.collab", "features.multi_agent_mode", "agents.max_concurrent_threads_per_session"})
        out.erase(key);
    out["features.code_mode.direct_only_tool_namespaces"] = Json::array({"zolk_integrations", "cua_repl"});
    return out;
}

}  // namespace zolk::execution_policy

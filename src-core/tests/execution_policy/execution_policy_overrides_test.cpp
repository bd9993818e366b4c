#include <gtest/gtest.h>

#include "execution_policy/execution_policy_overrides.hpp"

namespace zolk::execution_policy {
namespace {

TEST(ExecutionPolicyOverrides, TheFixedKeysAreLaidOverWhateverCameBefore)
{
    std::string const fixed
        = R"("agents.enabled":false,"features.apps":false,)"
          R"("features.code_mode.direct_only_tool_namespaces":["zolk_integrations","cua_repl"],)"
          R"("features.multi_agent":false,"features.multi_agent_v2":false,"features.plugins":false,)";
    struct Case {
        char const* name;
        Json before;
        std::string after;
    };
    std::vector<Case> const cases{
        {"nothing", nullptr, "{" + fixed + R"("web_search":"live"})"},
        {"an array", Json::array({1}), "{" + fixed + R"("web_search":"live"})"},
        {"a string", Json("features.apps"), "{" + fixed + R"("web_search":"live"})"},
        {"an empty object", Json::object(), "{" + fixed + R"("web_search":"live"})"},
        {"an effort is kept", Json{{"model_reasoning_effort", "high"}},
         "{" + fixed + R"("model_reasoning_effort":"high","web_search":"live"})"},
        {"fixed keys are replaced",
         Json{{"features.apps", true}, {"web_search", "disabled"}, {"agents.enabled", "yes"}},
         "{" + fixed + R"("web_search":"live"})"},
        {"old switches are removed, other entries stay",
         Json{{"features.collab", true},
              {"features.multi_agent_mode", "on"},
              {"agents.max_concurrent_threads_per_session", 4},
              {"features.code_mode.direct_only_tool_namespaces", {"mine"}},
              {"mcp_servers.github", {{"url", "https://x"}}}},
         "{" + fixed + R"("mcp_servers.github":{"url":"https://x"},"web_search":"live"})"},
        {"nested objects are left alone",
         Json{{"features", {{"apps", true}, {"collab", true}}}, {"agents", {{"enabled", true}}}},
         R"({"agents":{"enabled":true},"agents.enabled":false,"features":{"apps":true,"collab":true},)"
         R"("features.apps":false,"features.code_mode.direct_only_tool_namespaces":["zolk_integrations","cua_repl"],)"
         R"("features.multi_agent":false,"features.multi_agent_v2":false,"features.plugins":false,)"
         R"("web_search":"live"})"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(compact_json(execution_policy_overrides(c.before)), c.after) << c.name;
}

}  // namespace
}  // namespace zolk::execution_policy

#include "harness/thread_config.hpp"

#include <cstddef>
#include <string>

// The resource files harness/resources/*.txt, compiled in by cmake/embed_resources.cmake.
namespace zolk::resources {
extern unsigned char const harness_coordination_instructions_txt[];
extern std::size_t const harness_coordination_instructions_txt_size;
extern unsigned char const harness_browser_tools_instructions_txt[];
extern std::size_t const harness_browser_tools_instructions_txt_size;
}  // namespace zolk::resources

namespace zolk::harness {

namespace {

std::string_view resource_text(unsigned char const* bytes, std::size_t size)
{
    return {reinterpret_cast<char const*>(bytes), size};
}

}  // namespace

std::string_view coordination_instructions()
{
    return resource_text(resources::harness_coordination_instructions_txt,
                         resources::harness_coordination_instructions_txt_size);
}

std::string_view browser_tools_instructions()
{
    return resource_text(resources::harness_browser_tools_instructions_txt,
                         resources::harness_browser_tools_instructions_txt_size);
}

Json thread_request_terms(std::string_view instructions)
{
    Json params = Json::object();
    params["sandbox"] = kThreadSandbox;
    params["approvalPolicy"] = kThreadApprovalPolicy;
    params["developerInstructions"] = instructions;
    return params;
}

Json execution_policy_overrides(Json const& config)
{
    Json out = config.is_object() ? config : Json::object();
    out["web_search"] = "live";
    for (char const* key :
         {"features.apps", "features.plugins", "agents.enabled", "features.multi_agent", "features.multi_agent_v2"})
        out[key] = false;
    for (char const* key : {"features.collab", "features.multi_agent_mode", "agents.max_concurrent_threads_per_session"})
        out.erase(key);
    out["features.code_mode.direct_only_tool_namespaces"] = Json::array({"zolk_integrations", "cua_repl"});
    return out;
}

void put_config_entries(Json& params, Json const& entries)
{
    auto& config = params["config"];
    if (!config.is_object())
        config = Json::object();
    if (!entries.is_object())
        return;
    for (auto const& [key, value] : entries.items())
        config[key] = value;
}

void append_developer_instructions(Json& params, std::string_view caller_text, std::string_view text)
{
    auto const current = json_string_member(params, "developerInstructions");
    std::string joined = current ? *current : std::string(caller_text);
    joined += "\n\n";
    joined += text;
    params["developerInstructions"] = std::move(joined);
}

}  // namespace zolk::harness

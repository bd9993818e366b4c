#include "harness/threads/thread_config.hpp"

#include <string>

#include "resources/harness.hpp"

namespace zolk::harness {

std::string_view coordination_instructions()
{
    return resources::harness_coordination_instructions_txt();
}

std::string_view browser_tools_instructions()
{
    return resources::harness_browser_tools_instructions_txt();
}

Json thread_request_terms(std::string_view instructions)
{
    Json params = Json::object();
    params["sandbox"] = kThreadSandbox;
    params["approvalPolicy"] = kThreadApprovalPolicy;
    params["developerInstructions"] = instructions;
    return params;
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

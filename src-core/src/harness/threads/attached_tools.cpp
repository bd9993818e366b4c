#include "harness/threads/attached_tools.hpp"

#include "harness/harness.hpp"

namespace zolk::harness {

void set_attached_chat_tools(Harness& harness, std::shared_ptr<chat_tools::ChatTools> const& tools)
{
    harness.attached_tools().set_chat_tools(tools);
}

void set_attached_browser_tools(Harness& harness,
                                std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> const& endpoint)
{
    harness.attached_tools().set_browser_tools(endpoint);
}

std::shared_ptr<chat_tools::ChatTools> attached_chat_tools(Harness& harness)
{
    return harness.attached_tools().chat_tools();
}

std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> attached_browser_tools(Harness& harness)
{
    return harness.attached_tools().browser_tools();
}

}  // namespace zolk::harness

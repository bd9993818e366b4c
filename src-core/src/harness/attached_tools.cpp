#include "harness/attached_tools.hpp"

#include "harness/harness.hpp"

namespace zolk::harness {

void set_attached_chat_tools(Harness& harness, std::shared_ptr<chat_tools::ChatTools> const& tools)
{
    *harness.attached_chat_tools_handle.lock() = tools;
}

void set_attached_browser_tools(Harness& harness,
                                std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> const& endpoint)
{
    *harness.attached_browser_tools_endpoint.lock() = endpoint;
}

std::shared_ptr<chat_tools::ChatTools> attached_chat_tools(Harness& harness)
{
    return harness.attached_chat_tools_handle.lock()->lock();
}

std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> attached_browser_tools(Harness& harness)
{
    return harness.attached_browser_tools_endpoint.lock()->lock();
}

}  // namespace zolk::harness

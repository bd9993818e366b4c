// The chat's tool servers as the harness reaches them: the chat-tools handle and the browser-tools endpoint, each
// attached by the service and held weakly, so a service that is gone leaves the harness without them.
#pragma once

#include <memory>

namespace zolk::chat_tools {
class ChatTools;
}
namespace zolk::browser_tools_mcp {
class BrowserToolsEndpoint;
}

namespace zolk::harness {

class Harness;

// Each replaces the earlier link; an empty pointer detaches.
void set_attached_chat_tools(Harness& harness, std::shared_ptr<chat_tools::ChatTools> const& tools);
void set_attached_browser_tools(Harness& harness,
                                std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> const& endpoint);

// The attached handle while it is still alive, else empty.
[[nodiscard]] std::shared_ptr<chat_tools::ChatTools> attached_chat_tools(Harness& harness);
[[nodiscard]] std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> attached_browser_tools(Harness& harness);

}  // namespace zolk::harness

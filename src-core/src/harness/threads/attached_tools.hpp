// The chat's tool servers as the harness reaches them: the chat-tools handle and the browser-tools endpoint, each
// attached by the service and held weakly, so a service that is gone leaves the harness without them.
#pragma once

#include <memory>

#include "foundation/ranked_mutex.hpp"

namespace zolk::chat_tools {
class ChatTools;
}
namespace zolk::browser_tools_mcp {
class BrowserToolsEndpoint;
}

namespace zolk::harness {

class Harness;

// Owns the two weak links under one lock (rank attached_tools, the innermost: nothing is taken inside it). Used
// from any thread; never waits.
class AttachedTools {
public:
    AttachedTools() = default;
    AttachedTools(AttachedTools const&) = delete;
    AttachedTools& operator=(AttachedTools const&) = delete;

    // Each replaces the earlier link; an empty pointer detaches.
    void set_chat_tools(std::shared_ptr<chat_tools::ChatTools> const& tools) { m_links.lock()->chat_tools = tools; }
    void set_browser_tools(std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> const& endpoint)
    {
        m_links.lock()->browser_tools = endpoint;
    }

    // The attached handle while it is still alive, else empty.
    [[nodiscard]] std::shared_ptr<chat_tools::ChatTools> chat_tools() { return m_links.lock()->chat_tools.lock(); }
    [[nodiscard]] std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> browser_tools()
    {
        return m_links.lock()->browser_tools.lock();
    }

private:
    struct Links {
        std::weak_ptr<chat_tools::ChatTools> chat_tools;
        std::weak_ptr<browser_tools_mcp::BrowserToolsEndpoint> browser_tools;
    };

    RankedGuarded<Links> m_links{LockRank::attached_tools};
};

// The harness's faces on its links, for callers that hold the harness.
void set_attached_chat_tools(Harness& harness, std::shared_ptr<chat_tools::ChatTools> const& tools);
void set_attached_browser_tools(Harness& harness,
                                std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> const& endpoint);
[[nodiscard]] std::shared_ptr<chat_tools::ChatTools> attached_chat_tools(Harness& harness);
[[nodiscard]] std::shared_ptr<browser_tools_mcp::BrowserToolsEndpoint> attached_browser_tools(Harness& harness);

}  // namespace zolk::harness

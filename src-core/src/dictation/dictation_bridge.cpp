#include "dictation/dictation_bridge.hpp"

#include <cstdlib>

namespace zolk::dictation {

std::shared_ptr<DictationBridge> open_dictation_bridge(std::filesystem::path const& root)
{
    auto bridge = std::make_shared<DictationBridge>();
    bridge->root = root;
    if (char const* endpoint = std::getenv("ZOLK_DICTATION_BRIDGE"); endpoint != nullptr && *endpoint != '\0')
        bridge->endpoint_override = endpoint;
    return bridge;
}

}  // namespace zolk::dictation

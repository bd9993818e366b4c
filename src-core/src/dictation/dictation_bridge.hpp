// The dictation bridge: where dictation audio is sent to be turned into text. Its endpoint may be overridden for
// the process with the environment variable ZOLK_DICTATION_BRIDGE.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zolk::dictation {

struct DictationBridge {
    std::filesystem::path root;
    std::optional<std::string> endpoint_override;  // ZOLK_DICTATION_BRIDGE when set and not empty
};

// Never fails.
[[nodiscard]] std::shared_ptr<DictationBridge> open_dictation_bridge(std::filesystem::path const& root);

}  // namespace zolk::dictation

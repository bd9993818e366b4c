// The integrated browser's tabs that show artifact viewer pages, kept pointing at the viewer when it comes back on
// another port.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/result.hpp"

namespace zolk::browser {

struct BrowserState;

// Every tab on http://127.0.0.1:`old_port`/v/<one of the tokens>/… gets `new_port`.
// Errors: artifact_unavailable (409) when an address cannot take the new port.
[[nodiscard]] Result<void> move_viewer_tabs_to_port(BrowserState& browser, std::uint16_t old_port,
                                                    std::uint16_t new_port, std::span<std::string const> tokens);

}  // namespace zolk::browser

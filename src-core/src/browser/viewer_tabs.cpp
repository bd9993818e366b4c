#include "browser/viewer_tabs.hpp"

#include "browser/browser_state.hpp"

namespace zolk::browser {

// FIXME: the tab list comes with the integrated browser's tabs; until then no tab shows a viewer page, so none
// moves.
Result<void> move_viewer_tabs_to_port(BrowserState& /*browser*/, std::uint16_t /*old_port*/,
                                      std::uint16_t /*new_port*/, std::span<std::string const> /*tokens*/)
{
    return {};
}

}  // namespace zolk::browser
